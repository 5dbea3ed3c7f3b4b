#include "customers/customer_mirror.h"

#include <algorithm>

#include "customers/customer_table.h"
#include "customers/digit_folding.h"
#include "database/recordset.h"

namespace {

constexpr size_t kKeysPerStatement = 600;

Status NotServable(const std::string& why) {
  return Status::Usage("customer mirror", why);
}

FollowedTable Customers(Dialect dialect) {
  return {"Entities", CustomerTable(dialect), "", CustomDataText()};
}

}  // namespace

// The copy's fingerprints, as the follower compares them.
class CustomerMirror::Prints : public RowPrints {
 public:
  explicit Prints(const CustomerDigits& digits) : digits_(digits) {}
  bool Print(int64_t key, uint64_t* print) const override { return digits_.Print(key, print); }
  void ForEachPrint(const std::function<void(int64_t, uint64_t)>& visit) const override {
    digits_.ForEach(visit);
  }

 private:
  const CustomerDigits& digits_;
};

CustomerMirror::CustomerMirror(Shape shape) : follower_(Customers(Dialect::kOther), shape) {}

void CustomerMirror::Clear() {
  follower_.Clear();
  loaded_ = false;
  digits_.Clear();
}

Status CustomerMirror::Describe(Connection& db) {
  follower_.Reset(Customers(db.dialect()));
  if (Status s = follower_.Describe(db); !s.ok()) {
    if (s.IsUsage()) return NotServable("table Entities has not one key column");
    return s;
  }
  if (read_whole_) follower_.StopHashing();
  return Status::Ok();
}

Status CustomerMirror::Refresh(Connection& db, std::vector<int64_t>* changed) {
  changed->clear();
  if (!loaded_) {
    if (Status s = Describe(db); !s.ok()) return s;
  }
  // Hashed again after a refusal: every row is read afresh, with its hash.
  if (follower_.HashAgainWhenDue(std::chrono::steady_clock::now())) digits_.Clear();
  Status s = loaded_ && follower_.hashes() ? FollowRows(db, changed) : ReadAll(db, changed);
  while (!s.ok() && follower_.Refused(s, db)) {
    // Every customer counts as changed once, read afresh the new way: in
    // pieces, or each row compared by a hash of the agent's own.
    digits_.Clear();
    changed->clear();
    s = ReadAll(db, changed);
  }
  if (s.ok()) loaded_ = true;
  return s;
}

// Asks the follower what moved and reads it.
Status CustomerMirror::FollowRows(Connection& db, std::vector<int64_t>* changed) {
  std::vector<int64_t> stale, gone;
  bool all = false;
  if (Status s = follower_.Follow(db, Prints(digits_), &stale, &gone, &all); !s.ok()) return s;
  if (all) return ReadAll(db, changed);
  for (int64_t key : gone) digits_.Remove(key);
  Status s = ReadRows(db, stale, changed);
  digits_.Settle();
  return s;
}

// Reads every row, recording those that are new or changed and dropping those gone.
Status CustomerMirror::ReadAll(Connection& db, std::vector<int64_t>* changed) {
  const bool hashes = follower_.hashes();
  const std::string sql = "select " + follower_.key_column() + ", " +
                          follower_.RowHash(db.dialect()) + ", CustomData from " +
                          CustomerTable(db.dialect());
  std::vector<int16_t> types;
  std::vector<int64_t> seen;
  seen.reserve(digits_.size());
  int64_t low = INT64_MAX, high = INT64_MIN;
  bool keys_ok = true;
  Status s = ForEachRow(db, sql, &types, [&](const std::vector<Value>& row) {
    int64_t key, hash;
    if (!keys_ok || !ParseInteger(row[0], &key)) {
      keys_ok = false;
      return;
    }
    const uint64_t print =
        hashes ? (ParseInteger(row[1], &hash) ? static_cast<uint64_t>(hash) : kUnhashed)
               : Fingerprint({&row[2]});
    seen.push_back(key);
    low = std::min(low, key);
    high = std::max(high, key);
    uint64_t before;
    const bool same_print = digits_.Print(key, &before) && before == print;
    if (same_print && print != kUnhashed) return;
    std::string digits = FoldDigits(row[2].text());
    // An unhashed row's print tells nothing of it: its digits do.
    if (same_print && digits_.Unchanged(key, digits)) return;
    digits_.Set(key, print, digits);
    changed->push_back(key);
  });
  if (!s.ok()) return s;
  follower_.SetKeyType(types[0]);
  if (!keys_ok || !IsIntegerType(types[0])) {
    digits_.Clear();
    changed->clear();
    return NotServable("the key of table Entities is not an integer");
  }
  if (seen.size() != digits_.size()) {
    std::sort(seen.begin(), seen.end());
    std::vector<int64_t> gone;
    digits_.ForEach([&](int64_t key, uint64_t) {
      if (!std::binary_search(seen.begin(), seen.end(), key)) gone.push_back(key);
    });
    for (int64_t key : gone) digits_.Remove(key);
  }
  follower_.Spanned(low, high);
  digits_.Settle();
  return Status::Ok();
}

// Reads the rows with `keys` afresh.
Status CustomerMirror::ReadRows(Connection& db, const std::vector<int64_t>& keys,
                                std::vector<int64_t>* changed) {
  for (size_t first = 0; first < keys.size(); first += kKeysPerStatement) {
    const size_t last = std::min(first + kKeysPerStatement, keys.size());
    std::vector<Param> params;
    const std::string sql = "select " + follower_.key_column() + ", " +
                            follower_.RowHash(db.dialect()) + ", CustomData from " +
                            CustomerTable(db.dialect()) +
                            follower_.Where(keys, first, last, &params);
    std::vector<int16_t> types;
    Status s = ForEachRow(db, sql, params, &types, [&](const std::vector<Value>& row) {
      int64_t key, hash;
      if (!ParseInteger(row[0], &key)) return;
      std::string digits = FoldDigits(row[2].text());
      if (!ParseInteger(row[1], &hash)) {
        // Unhashed, so read at every refresh: changed only when its digits are.
        uint64_t before;
        if (digits_.Print(key, &before) && before == kUnhashed && digits_.Unchanged(key, digits))
          return;
        hash = static_cast<int64_t>(kUnhashed);
      }
      digits_.Set(key, static_cast<uint64_t>(hash), digits);
      changed->push_back(key);
    });
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

size_t CustomerMirror::MemoryUsage() const {
  return sizeof(*this) + digits_.MemoryUsage();
}
