// Follows the rows of one table that a condition selects without reading
// them again: the server hashes its rows itself and answers one short row
// per bucket of keys; only the buckets whose sums moved are narrowed down,
// level by level, to the rows whose hash moved. The user keeps each row's
// key and hash, and reads whole the rows the follower names.
#ifndef DATABASE_ROW_FOLLOWER_H_
#define DATABASE_ROW_FOLLOWER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/connection.h"
#include "database/value.h"
#include "utilities/status.h"

// What a row's hash covers, as a text expression for each kind of server.
struct HashedText {
  std::string sql_server;       // nvarchar(max), never null
  std::string sql_server_2008;  // the same without concat, which 2008 lacks
  std::string postgres;         // text; concat reads a null as empty
};

// A customer's hash covers its CustomData. Read through a cast, an ntext
// column hashes as nvarchar(max) does: hashbytes refuses ntext on every version.
HashedText CustomDataText();

// The server's hash of a row as a signed 64-bit number, of the key column
// `key_column` (quoted) and `text`, on a server of `dialect` whose major
// version is `major` (0 when unknown). Before 2016 (major 13) a text longer
// than the 8 000 bytes hashbytes takes is not hashed (null); before 2012
// (major 11), which has neither concat nor SHA2_256, the hash is MD5's.
std::string RowHashExpression(Dialect dialect, int major, const std::string& key_column,
                              const HashedText& text = CustomDataText());
// The same hash of a text short enough for one hashbytes (on every version
// from 2016 on, any text), which an older server refuses for a longer one.
std::string WholeRowHashExpression(Dialect dialect, int major, const std::string& key_column,
                                   const HashedText& text = CustomDataText());

// `n` as a SQL integer constant. SQL Server types a constant beyond int's
// range as decimal, so that bigint / 4294967296 would keep a fraction; there
// such a constant is cast to bigint.
std::string IntegerLiteral(Dialect dialect, int64_t n);

// What a follower follows.
struct FollowedTable {
  std::string name;       // the table, for its key
  std::string from;       // the table as read, with any hints
  std::string condition;  // what the followed rows meet; empty for every row
  HashedText text;
};

// The print a user keeps for a row the server did not hash (its hash read
// null): such a row is named stale at every Follow, to be read whole again.
constexpr uint64_t kUnhashed = 0;

// The hash the user holds for each row it keeps.
class RowPrints {
 public:
  virtual ~RowPrints() = default;
  // The hash held for `key`; false when the row is not kept.
  virtual bool Print(int64_t key, uint64_t* print) const = 0;
  virtual void ForEachPrint(
      const std::function<void(int64_t key, uint64_t print)>& visit) const = 0;
};

class RowFollower {
 public:
  // The shape of the buckets: the narrowest hold `leaf` keys, each wider one
  // `fan_out` of the next narrower, and the widest are chosen so that about
  // `buckets` of them span the keys. A moved bucket is narrowed down level
  // by level, so that few rows travel for a few changes.
  struct Shape {
    int64_t leaf = 32;
    int64_t fan_out = 32;
    int64_t buckets = 128;
  };

  RowFollower(FollowedTable table, Shape shape) : table_(std::move(table)), shape_(shape) {}

  // Learns the key column and the server's version, and takes up what an
  // earlier connection to a server of that version learned it refuses.
  // Fails with Status::Kind::kUsage when the table has not one key column.
  Status Describe(Connection& db);
  bool described() const { return !key_column_.empty(); }

  // What moved since the user's `prints` were in step with the table:
  // `stale` receives the keys of the rows that are new or whose hash moved,
  // to be read whole, and `gone` those kept that the table no longer has
  // (or that the condition no longer selects). `*all` is set instead when
  // reading every row whole costs less. Needs a reading of every row first.
  Status Follow(Connection& db, const RowPrints& prints, std::vector<int64_t>* stale,
                std::vector<int64_t>* gone, bool* all);

  // The keys a reading of every row found, from which the buckets' width is
  // chosen at the first reading.
  void Spanned(int64_t low, int64_t high);
  bool spanned() const { return width_ != 0; }

  // The row hash as a column of the user's statements; "null" once the
  // server cannot hash its rows.
  std::string RowHash(Dialect dialect) const;
  bool hashes() const { return server_hashes_; }
  // The server is not asked to hash: rows are compared by the user's own hash.
  void StopHashing() {
    server_hashes_ = false;
    refused_ = false;
  }
  // After a server's refusal to hash, asks it again once an hour has passed
  // since (the refusal may have been its passing trouble): true when hashing
  // starts again, and the user's rows are to be read afresh.
  bool HashAgainWhenDue(std::chrono::steady_clock::time_point now);
  // Hashes only short rows from the first reading, as after a server before
  // 2016 refused to hash a long text whole.
  void HashShortRowsOnly() { short_only_ = learned_.short_only = true; }
  bool short_only() const { return short_only_; }
  // After `failure` of a statement holding RowHash: true when the server
  // refused to hash and the statement is worth sending again, only short
  // rows hashed from now on, or, for the rest of this connection, the rows
  // compared without the server's hash (hashes() false).
  bool Refused(const Status& failure, Connection& db);

  // " where condition" with, given keys[first, last), " and key in (?, ...)".
  std::string Where(const std::vector<int64_t>& keys, size_t first, size_t last,
                    std::vector<Param>* params) const;

  // The key column's name, as the driver gives it, and quoted.
  const std::string& key_name() const { return key_name_; }
  const std::string& key_column() const { return key_column_; }
  // `key` as a statement parameter of the key column's type, once known.
  Param Key(int64_t key) const { return {Value(std::to_string(key)), key_type_}; }
  void SetKeyType(int16_t type) { key_type_ = type; }

  // Back to knowing nothing of the rows, as at start, following `table`
  // from now on. What the server refused is kept, so that a reconnection to
  // it sends no statement it is known to refuse.
  void Reset(FollowedTable table);
  void Clear() { Reset(std::move(table_)); }

 private:
  struct Sums {  // of one bucket's rows, as the server adds them up
    int64_t rows = 0, high = 0, low = 0;
    bool operator!=(const Sums& o) const {
      return rows != o.rows || high != o.high || low != o.low;
    }
  };
  using SumsByBucket = std::unordered_map<int64_t, Sums>;
  Status ReadMoved(Connection& db, const RowPrints& prints, const std::vector<int64_t>& moved,
                   int64_t width, std::vector<int64_t>* stale, std::vector<int64_t>* gone);
  Status ReadRowHashes(Connection& db, const RowPrints& prints, const std::vector<int64_t>& moved,
                       int64_t width, std::vector<int64_t>* stale, std::vector<int64_t>* gone);
  Status ServerSums(Connection& db, int64_t width, const std::vector<int64_t>& within,
                    int64_t within_width, SumsByBucket* sums);
  static SumsByBucket OwnSums(const RowPrints& prints, int64_t width,
                              const std::vector<int64_t>& within, int64_t within_width);
  std::string Ranges(const std::vector<int64_t>& buckets, size_t first, size_t last, int64_t width,
                     std::vector<Param>* params) const;
  // Widens the buckets when the keys grew far past the span they were chosen for.
  void Widen(const RowPrints& prints);

  // What a server of one version refused, kept across reconnections.
  struct Learned {
    int major = 0;            // the server's major version; 0 when not yet known
    bool short_only = false;  // long texts are not hashed
  };

  FollowedTable table_;
  Shape shape_;
  Learned learned_;
  bool server_hashes_ = true;  // false once the server failed to hash its rows
  bool refused_ = false;       // it was the server's refusal, at refused_at_
  std::chrono::steady_clock::time_point refused_at_;
  bool short_only_ = false;  // true once a server before 2016 refused a long text whole
  std::string key_name_;
  std::string key_column_;  // quoted
  int16_t key_type_ = 0;
  int64_t width_ = 0;     // keys per widest bucket, chosen at the first reading
  int server_major_ = 0;  // the server's major version; 0 when unknown
};

#endif  // DATABASE_ROW_FOLLOWER_H_
