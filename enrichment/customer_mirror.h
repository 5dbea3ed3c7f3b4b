// What the agent keeps of every customer from one cycle to the next: its
// key, a fingerprint of its row and the digits of its CustomData. Kept in step
// with Entities without reading every row again: a server hashes its rows
// itself and returns one short row per bucket of keys, and only the buckets
// whose hash moved are read, then only the rows whose hash moved. An
// embedded database, where nothing crosses a network, is read whole.
#ifndef ENRICHMENT_CUSTOMER_MIRROR_H_
#define ENRICHMENT_CUSTOMER_MIRROR_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/connection.h"
#include "database/status.h"
#include "enrichment/customer_digits.h"
#include "enrichment/customer_snapshot.h"

// The server's hash of a row of Entities as a signed 64-bit number, for the
// key column `key_column` (quoted), on a server of `dialect` whose major
// version is `major` (0 when unknown). Before 2016 (major 13) a long text is
// hashed in pieces, which hashbytes takes at most 8 000 bytes of; before
// 2012 (major 11), which has neither concat nor SHA2_256, with MD5.
std::string RowHashExpression(Dialect dialect, int major, const std::string& key_column);
// The same hash of a text short enough for one hashbytes (on every version
// from 2016 on, any text), which an older server refuses for a longer one.
std::string WholeRowHashExpression(Dialect dialect, int major, const std::string& key_column);

// `n` as a SQL integer constant. SQL Server types a constant beyond int's
// range as decimal, so that bigint / 4294967296 would keep a fraction; there
// such a constant is cast to bigint.
std::string IntegerLiteral(Dialect dialect, int64_t n);

class CustomerMirror {
 public:
  // The shape of the buckets: the narrowest hold `leaf` keys, each wider one
  // `fan_out` of the next narrower, and the widest are chosen at the first
  // reading so that about `buckets` of them span the keys. A moved bucket is
  // narrowed down level by level, so that few rows travel for a few changes.
  struct Shape {
    int64_t leaf = 32;
    int64_t fan_out = 32;
    int64_t buckets = 128;
  };
  CustomerMirror() = default;
  explicit CustomerMirror(Shape shape) : shape_(shape) {}

  // Brings the copy in step with Entities; `changed` receives the keys of the
  // customers added or changed since the last refresh (every customer at the
  // first). Fails with Status::Code::kUsage when Entities has not one integer
  // key: the mirror cannot serve that table. After a failure the copy may be
  // behind, and the next refresh brings it in step.
  Status Refresh(Connection& db, std::vector<int64_t>* changed);
  // Every refresh reads every row and fingerprints it here: for a copy read
  // once, the server's row hashes would only cost the server their making.
  void ReadWholeEachTime() { read_whole_ = true; }
  // Hashes long texts in pieces from the first reading, as after a server
  // before 2016 refused to hash one whole.
  void HashLongTextsInPieces() { pieces_ = true; }
  // Back to knowing nothing but how the server hashes.
  void Clear() {
    const bool read_whole = read_whole_, pieces = pieces_;
    *this = CustomerMirror(shape_);
    read_whole_ = read_whole;
    pieces_ = pieces;
  }
  bool loaded() const { return loaded_; }

  const CustomerDigits& digits() const { return digits_; }
  // The key column's name, as the driver gives it.
  const std::string& key_name() const { return key_name_; }
  // `key` as a statement parameter of the key column's type.
  CustomerKey Key(int64_t key) const;
  size_t MemoryUsage() const;

 private:
  struct Sums {  // of one bucket's rows, as the server adds them up
    int64_t rows = 0, high = 0, low = 0;
    bool operator!=(const Sums& o) const {
      return rows != o.rows || high != o.high || low != o.low;
    }
  };
  using SumsByBucket = std::unordered_map<int64_t, Sums>;
  Status Describe(Connection& db);
  Status ReadAll(Connection& db, std::vector<int64_t>* changed);
  Status FollowBuckets(Connection& db, std::vector<int64_t>* changed);
  Status ReadMoved(Connection& db, const std::vector<int64_t>& moved, int64_t width,
                   std::vector<int64_t>* changed);
  Status ReadRowHashes(Connection& db, const std::vector<int64_t>& moved, int64_t width,
                       std::vector<int64_t>* changed);
  Status ReadRows(Connection& db, const std::vector<int64_t>& keys, std::vector<int64_t>* changed);
  Status ServerSums(Connection& db, int64_t width, const std::vector<int64_t>& within,
                    int64_t within_width, SumsByBucket* sums);
  SumsByBucket OwnSums(int64_t width, const std::vector<int64_t>& within,
                       int64_t within_width) const;
  std::string Ranges(const std::vector<int64_t>& buckets, size_t first, size_t last, int64_t width,
                     std::vector<Param>* params) const;
  std::string RowHash(Dialect dialect) const;

  Shape shape_;
  bool loaded_ = false;
  bool read_whole_ = false;
  bool server_hashes_ = true;  // false once the server failed to hash its rows
  bool pieces_ = false;        // true once a server before 2016 refused a long text whole
  std::string key_name_;
  std::string key_column_;  // quoted
  int16_t key_type_ = 0;
  int64_t width_ = 0;     // keys per bucket, chosen at the first reading
  int server_major_ = 0;  // the server's major version; 0 when unknown
  CustomerDigits digits_;
};

#endif  // ENRICHMENT_CUSTOMER_MIRROR_H_
