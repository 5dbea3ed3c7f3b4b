#include "database/row_follower.h"

#include <algorithm>
#include <unordered_set>

#include "database/recordset.h"

namespace {

constexpr int64_t kHalf = 4294967296;         // 2^32: a row hash is added up in two halves
constexpr size_t kBucketsPerStatement = 250;  // two bound values each

// The keys of bucket `b`: those whose key / width is b, with the division
// truncating toward zero as in SQL and C++.
void BucketRange(int64_t b, int64_t width, int64_t* low, int64_t* high) {
  const int64_t edge = b * width;  // no overflow: |edge| <= |some key|
  if (b > 0) {
    *low = edge;
    *high = edge > INT64_MAX - (width - 1) ? INT64_MAX : edge + (width - 1);
  } else if (b < 0) {
    *low = edge < INT64_MIN + (width - 1) ? INT64_MIN : edge - (width - 1);
    *high = edge;
  } else {
    *low = -(width - 1);
    *high = width - 1;
  }
}

// The buckets whose sums differ, or that only one side has.
template <typename SumsByBucket>
std::vector<int64_t> Moved(const SumsByBucket& theirs, const SumsByBucket& ours) {
  std::vector<int64_t> moved;
  for (const auto& [bucket, sums] : theirs) {
    auto it = ours.find(bucket);
    if (it == ours.end() || it->second != sums) moved.push_back(bucket);
  }
  for (const auto& [bucket, sums] : ours)
    if (!theirs.count(bucket)) moved.push_back(bucket);  // all its rows are gone
  return moved;
}

// A refusal of the statement itself, not of the link, a lock or a time bound,
// nor a transaction chosen as a deadlock's victim, nor a right the login
// lacks, which would refuse the read without hashes alike.
bool ServerRefusedToHash(const Status& s, Connection& db) {
  return s.IsDatabase() && !s.IsConnectionLost() && !s.IsLockTimeout() && !s.IsQueryTimeout() &&
         s.kind() != Status::Kind::kDeadlock && !s.IsPermissionDenied() && !db.IsDead();
}

}  // namespace

HashedText CustomDataText() {
  const std::string text = "isnull(cast(CustomData as nvarchar(max)), N'')";
  return {text, text, "CustomData"};
}

// The key is hashed with the text, so that two rows trading their texts
// change their bucket's sum. The cast through binary(8) takes the first 8
// bytes on every server.
std::string WholeRowHashExpression(Dialect dialect, int major, const std::string& key_column,
                                   const HashedText& text) {
  if (dialect != Dialect::kSqlServer)
    return "('x' || substr(md5(concat(" + key_column + ", '|', " + text.postgres +
           ")), 1, 16))::bit(64)::bigint";
  if (major == 0 || major >= 13)
    return "cast(cast(hashbytes('SHA2_256', concat(" + key_column + ", N'|', " + text.sql_server +
           ")) as binary(8)) as bigint)";
  // 2008 has neither concat nor SHA2_256 (and may answer NULL for an
  // algorithm it lacks, so that the agent would never learn it cannot hash).
  return "cast(cast(hashbytes('" + std::string(major < 11 ? "MD5" : "SHA2_256") +
         "', convert(nvarchar(20), " + key_column + ") + N'|' + " +
         (major < 11 ? text.sql_server_2008 : text.sql_server) + ") as binary(8)) as bigint)";
}

std::string RowHashExpression(Dialect dialect, int major, const std::string& key_column,
                              const HashedText& hashed) {
  if (dialect != Dialect::kSqlServer || major == 0 || major >= 13)
    return WholeRowHashExpression(dialect, major, key_column, hashed);
  // Before 2016 hashbytes takes at most 8 000 bytes, 4 000 characters: a
  // text that fits is hashed whole, a longer one not at all (null), and its
  // row is read whole by the user each time. Hashing a long text in pieces
  // costs the server its length once per piece where it cannot seek into the
  // text, so that one huge call would hold back every other.
  const std::string& text = major < 11 ? hashed.sql_server_2008 : hashed.sql_server;
  return "case when datalength(" + text + ") <= 7800 and len(" + text + " + N'x') <= 3901 then " +
         WholeRowHashExpression(dialect, major, key_column, hashed) + " end";
}

std::string IntegerLiteral(Dialect dialect, int64_t n) {
  const std::string text = std::to_string(n);
  if (dialect == Dialect::kSqlServer && (n > INT32_MAX || n < INT32_MIN))
    return "cast(" + text + " as bigint)";
  return text;
}

Status RowFollower::Describe(Connection& db) {
  std::vector<std::string> columns;
  if (Status s = db.PrimaryKey(table_.name, &columns); !s.ok()) return s;
  if (columns.size() != 1)
    return Status::Usage("row follower", "table " + table_.name + " has not one key column");
  key_name_ = columns[0];
  key_column_ = db.QuoteIdentifier(columns[0]);
  server_major_ = db.major_version();
  // Another version (an upgraded server) is asked afresh.
  if (learned_.major != 0 && learned_.major != server_major_) learned_ = Learned{};
  learned_.major = server_major_;
  short_only_ = learned_.short_only;
  // A refusal of the short form is not carried over: it may have been the
  // server's passing trouble (tempdb full, memory), so a new connection asks again.
  server_hashes_ = db.dialect() == Dialect::kSqlServer || db.dialect() == Dialect::kPostgres;
  return Status::Ok();
}

std::string RowFollower::RowHash(Dialect dialect) const {
  if (!server_hashes_) return "null";
  return short_only_ ? RowHashExpression(dialect, server_major_, key_column_, table_.text)
                     : WholeRowHashExpression(dialect, server_major_, key_column_, table_.text);
}

bool RowFollower::Refused(const Status& failure, Connection& db) {
  if (!server_hashes_ || !ServerRefusedToHash(failure, db)) return false;
  // Before 2016 a server refuses to hash a text too long for one hashbytes:
  // from then on only short rows are hashed, which costs a server that holds
  // no long one nothing until then. A server that cannot hash its rows even
  // so (a column type it will not hash cast, its passing trouble) is not
  // asked to again on this connection.
  if (!short_only_ && db.dialect() == Dialect::kSqlServer && server_major_ > 0 &&
      server_major_ < 13) {
    short_only_ = learned_.short_only = true;
  } else {
    server_hashes_ = false;
    refused_ = true;
    refused_at_ = std::chrono::steady_clock::now();
  }
  return true;
}

bool RowFollower::HashAgainWhenDue(std::chrono::steady_clock::time_point now) {
  if (server_hashes_ || !refused_ || now - refused_at_ < std::chrono::hours(1)) return false;
  server_hashes_ = true;
  refused_ = false;
  return true;
}

void RowFollower::Spanned(int64_t low, int64_t high) {
  if (width_ != 0) return;
  const uint64_t span =
      low > high ? 0 : static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
  width_ = shape_.leaf;
  while (span / static_cast<uint64_t>(width_) > static_cast<uint64_t>(shape_.buckets) &&
         width_ <= INT64_MAX / shape_.fan_out / 2)
    width_ *= shape_.fan_out;
}

void RowFollower::Widen(const RowPrints& prints) {
  int64_t low = INT64_MAX, high = INT64_MIN;
  prints.ForEachPrint([&](int64_t key, uint64_t) {
    low = std::min(low, key);
    high = std::max(high, key);
  });
  if (low > high) return;
  const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
  const uint64_t most = static_cast<uint64_t>(shape_.buckets) * 4;
  while (span / static_cast<uint64_t>(width_) > most && width_ <= INT64_MAX / shape_.fan_out / 2)
    width_ *= shape_.fan_out;
}

std::string RowFollower::Where(const std::vector<int64_t>& keys, size_t first, size_t last,
                               std::vector<Param>* params) const {
  std::string where = table_.condition;
  if (first < last) {
    std::string in = key_column_ + " in (";
    for (size_t i = first; i < last; ++i) {
      in += i > first ? ", ?" : "?";
      params->push_back(Key(keys[i]));
    }
    in += ")";
    where = where.empty() ? in : where + " and " + in;
  }
  return where.empty() ? "" : " where " + where;
}

Status RowFollower::Follow(Connection& db, const RowPrints& prints, std::vector<int64_t>* stale,
                           std::vector<int64_t>* gone, bool* all) {
  stale->clear();
  gone->clear();
  *all = false;
  Widen(prints);
  SumsByBucket theirs;
  if (Status s = ServerSums(db, width_, {}, 0, &theirs); !s.ok()) return s;
  const SumsByBucket ours = OwnSums(prints, width_, {}, 0);
  const std::vector<int64_t> moved = Moved(theirs, ours);
  // When most of many buckets moved, one reading of every row is cheaper.
  if (moved.size() > 8 && moved.size() > std::max(theirs.size(), ours.size()) / 2) {
    *all = true;
    return Status::Ok();
  }
  if (!moved.empty())
    if (Status s = ReadMoved(db, prints, moved, width_, stale, gone); !s.ok()) return s;
  // A row the server does not hash adds only to its bucket's count: whether
  // it changed, only reading it tells.
  prints.ForEachPrint([&](int64_t key, uint64_t print) {
    if (print == kUnhashed) stale->push_back(key);
  });
  std::sort(stale->begin(), stale->end());
  stale->erase(std::unique(stale->begin(), stale->end()), stale->end());
  return Status::Ok();
}

// "(k >= ? and k <= ?) or ..." for buckets[first, last) of `width`.
std::string RowFollower::Ranges(const std::vector<int64_t>& buckets, size_t first, size_t last,
                                int64_t width, std::vector<Param>* params) const {
  std::string sql;
  for (size_t i = first; i < last; ++i) {
    int64_t low, high;
    BucketRange(buckets[i], width, &low, &high);
    sql += (i > first ? " or (" : "(") + key_column_ + " >= ? and " + key_column_ + " <= ?)";
    params->push_back(Key(low));
    params->push_back(Key(high));
  }
  return sql;
}

// The server's sums per bucket of `width`, of every row or, given `within`,
// of the rows in those buckets of `within_width`.
Status RowFollower::ServerSums(Connection& db, int64_t width, const std::vector<int64_t>& within,
                               int64_t within_width, SumsByBucket* sums) {
  const std::string half = IntegerLiteral(db.dialect(), kHalf);
  const size_t parts =
      within.empty() ? 1 : (within.size() + kBucketsPerStatement - 1) / kBucketsPerStatement;
  for (size_t part = 0; part < parts; ++part) {
    std::vector<Param> params;
    std::string where = table_.condition;
    if (!within.empty()) {
      const size_t first = part * kBucketsPerStatement;
      const std::string ranges =
          Ranges(within, first, std::min(first + kBucketsPerStatement, within.size()), within_width,
                 &params);
      where = where.empty() ? ranges : where + " and (" + ranges + ")";
    }
    // A bucket of unhashed rows alone sums to null.
    const std::string sql = "select b, count(*), coalesce(sum(h / " + half +
                            "), 0), coalesce(sum(h % " + half + "), 0) from (select " +
                            key_column_ + " / " + IntegerLiteral(db.dialect(), width) + " as b, " +
                            RowHash(db.dialect()) + " as h from " + table_.from +
                            (where.empty() ? "" : " where " + where) + ") as r group by b";
    std::vector<int16_t> types;
    bool parsed = true;
    Status s = ForEachRow(db, sql, params, &types, [&](const std::vector<Value>& row) {
      int64_t bucket;
      Sums bucket_sums;
      if (!ParseInteger(row[0], &bucket) || !ParseInteger(row[1], &bucket_sums.rows) ||
          !ParseInteger(row[2], &bucket_sums.high) || !ParseInteger(row[3], &bucket_sums.low))
        parsed = false;
      else
        (*sums)[bucket] = bucket_sums;
    });
    if (!s.ok()) return s;
    if (!parsed) return Status::Usage("row follower", "unreadable bucket sums");
  }
  return Status::Ok();
}

// The same sums from the user's hashes: equal to the server's while nothing moved.
RowFollower::SumsByBucket RowFollower::OwnSums(const RowPrints& prints, int64_t width,
                                               const std::vector<int64_t>& within,
                                               int64_t within_width) {
  const std::unordered_set<int64_t> only(within.begin(), within.end());
  SumsByBucket sums;
  prints.ForEachPrint([&](int64_t key, uint64_t print) {
    if (!only.empty() && !only.count(key / within_width)) return;
    Sums& s = sums[key / width];
    const int64_t hash = static_cast<int64_t>(print);
    ++s.rows;
    s.high += hash / kHalf;
    s.low += hash % kHalf;
  });
  return sums;
}

// Narrows the `moved` buckets of `width` down to the narrowest, then reads
// the row hashes there.
Status RowFollower::ReadMoved(Connection& db, const RowPrints& prints,
                              const std::vector<int64_t>& moved, int64_t width,
                              std::vector<int64_t>* stale, std::vector<int64_t>* gone) {
  if (width <= shape_.leaf) return ReadRowHashes(db, prints, moved, width, stale, gone);
  const int64_t narrower = width / shape_.fan_out;
  SumsByBucket theirs;
  if (Status s = ServerSums(db, narrower, moved, width, &theirs); !s.ok()) return s;
  const std::vector<int64_t> still = Moved(theirs, OwnSums(prints, narrower, moved, width));
  // None may have moved any more: the change was undone meanwhile.
  if (still.empty()) return Status::Ok();
  return ReadMoved(db, prints, still, narrower, stale, gone);
}

// Reads the row hashes of the `moved` buckets of `width`: the rows whose
// hash moved are stale, and the user's rows there that the server lacks are gone.
Status RowFollower::ReadRowHashes(Connection& db, const RowPrints& prints,
                                  const std::vector<int64_t>& moved, int64_t width,
                                  std::vector<int64_t>* stale, std::vector<int64_t>* gone) {
  std::unordered_set<int64_t> moved_set(moved.begin(), moved.end());
  std::unordered_set<int64_t> seen;
  for (size_t first = 0; first < moved.size(); first += kBucketsPerStatement) {
    const size_t last = std::min(first + kBucketsPerStatement, moved.size());
    std::vector<Param> params;
    const std::string ranges = Ranges(moved, first, last, width, &params);
    const std::string sql =
        "select " + key_column_ + ", " + RowHash(db.dialect()) + " from " + table_.from +
        " where " +
        (table_.condition.empty() ? ranges : table_.condition + " and (" + ranges + ")");
    std::vector<int16_t> types;
    Status s = ForEachRow(db, sql, params, &types, [&](const std::vector<Value>& row) {
      int64_t key, hash;
      if (!ParseInteger(row[0], &key)) return;
      seen.insert(key);
      uint64_t before;
      if (!ParseInteger(row[1], &hash) || !prints.Print(key, &before) ||
          before != static_cast<uint64_t>(hash))
        stale->push_back(key);
    });
    if (!s.ok()) return s;
  }
  prints.ForEachPrint([&](int64_t key, uint64_t) {
    if (moved_set.count(key / width) && !seen.count(key)) gone->push_back(key);
  });
  return Status::Ok();
}

void RowFollower::Reset(FollowedTable table) {
  const Learned learned = learned_;
  *this = RowFollower(std::move(table), shape_);
  learned_ = learned;
  short_only_ = learned.short_only;
}
