#include "customers/customer_snapshot.h"

#include <cstdio>

#include "customers/customer_table.h"
#include "database/recordset.h"

namespace {

// FNV-1a: each step is a bijection of the state, so a difference once made is
// never undone by the bytes that follow.
class Fnv1a {
 public:
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      hash_ ^= bytes[i];
      hash_ *= 0x100000001b3ULL;
    }
  }
  void AddLength(uint64_t n) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(n >> (8 * i));
    Add(bytes, sizeof bytes);
  }
  uint64_t hash() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// The value as text that tells nulls, texts and date-times apart.
std::string Encoded(const Value& v) {
  if (v.is_null()) return "N";
  if (v.is_text()) return "T" + v.text();
  const DateTime& d = v.datetime();
  char text[64];
  std::snprintf(text, sizeof text, "D%d-%d-%d %d:%d:%d.%u", d.year, d.month, d.day, d.hour,
                d.minute, d.second, d.fraction);
  return text;
}

}  // namespace

uint64_t Fingerprint(const std::vector<const Value*>& values) {
  Fnv1a h;
  for (const Value* v : values) {
    if (v->is_text()) {  // the common case, without a copy
      h.Add("T", 1);
      h.AddLength(v->text().size());
      h.Add(v->text().data(), v->text().size());
      continue;
    }
    const std::string e = Encoded(*v);
    h.Add(e.data(), 1);
    h.AddLength(e.size() - 1);
    h.Add(e.data() + 1, e.size() - 1);
  }
  return h.hash();
}

Status CustomerSnapshot::Take(Connection& db, const CustomerSnapshot* earlier,
                              std::vector<CustomerKey>* changed) {
  fingerprints_.clear();
  changed->clear();
  if (Status s = db.PrimaryKey("Entities", &key_columns_); !s.ok()) return s;
  if (key_columns_.empty())
    return Status::Usage("customer snapshot", "table Entities has no primary key");
  // Keys of another shape cannot be compared: every row then counts as new.
  static const CustomerSnapshot kNone;
  if (earlier && earlier->key_columns_ != key_columns_) earlier = &kNone;

  std::string sql = "select ";
  for (const std::string& column : key_columns_) sql += db.QuoteIdentifier(column) + ", ";
  sql += "Name, CustomData from " + CustomerTable(db.dialect());
  const size_t keys = key_columns_.size();
  std::vector<int16_t> types;
  return ForEachRow(db, sql, &types, [&](const std::vector<Value>& row) {
    std::string key;
    for (size_t i = 0; i < keys; ++i) {
      const std::string e = Encoded(row[i]);
      key += std::to_string(e.size()) + ":" + e;
    }
    const uint64_t print = Fingerprint({&row[keys], &row[keys + 1]});
    if (earlier) {
      auto before = earlier->fingerprints_.find(key);
      if (before == earlier->fingerprints_.end() || before->second != print) {
        CustomerKey values;
        for (size_t i = 0; i < keys; ++i) values.push_back({row[i], types[i]});
        changed->push_back(std::move(values));
      }
    }
    fingerprints_.emplace(std::move(key), print);
  });
}
