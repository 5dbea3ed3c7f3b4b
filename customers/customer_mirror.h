// What the agent keeps of every customer from one cycle to the next: its
// key, a fingerprint of its row and the digits of its CustomData. Kept in step
// with Entities by a RowFollower, without reading every row again. An
// embedded database, where nothing crosses a network, is read whole.
//
// On SQL Server a customer another program holds is read past: the copy
// lacks it while it is held, as if gone. That loses nothing: the server's
// sums then count a row the copy lacks, so the first refresh that can read
// it again reports it as added, even unchanged, and the callers no customer
// matched meanwhile are searched again among it. Keeping it as unknown
// instead would cost statements at every refresh while it is held.
#ifndef CUSTOMERS_CUSTOMER_MIRROR_H_
#define CUSTOMERS_CUSTOMER_MIRROR_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "customers/customer_digits.h"
#include "customers/customer_snapshot.h"
#include "database/connection.h"
#include "database/row_follower.h"
#include "utilities/status.h"

class CustomerMirror {
 public:
  // The shape of the buckets: the narrowest hold `leaf` keys, each wider one
  // `fan_out` of the next narrower, and the widest are chosen at the first
  // reading so that about `buckets` of them span the keys. A moved bucket is
  // narrowed down level by level, so that few rows travel for a few changes.
  using Shape = RowFollower::Shape;
  CustomerMirror() : CustomerMirror(Shape()) {}
  explicit CustomerMirror(Shape shape);

  // Brings the copy in step with Entities; `changed` receives the keys of the
  // customers added or changed since the last refresh (every customer at the
  // first). Fails with Status::Kind::kUsage when Entities has not one integer
  // key: the mirror cannot serve that table. After a failure the copy may be
  // behind, and the next refresh brings it in step.
  Status Refresh(Connection& db, std::vector<int64_t>* changed);
  // Every refresh reads every row and fingerprints it here: for a copy read
  // once, the server's row hashes would only cost the server their making.
  void ReadWholeEachTime() { read_whole_ = true; }
  // Back to knowing nothing but how the server hashes.
  void Clear();
  bool loaded() const { return loaded_; }

  const CustomerDigits& digits() const { return digits_; }
  // The key column's name, as the driver gives it.
  const std::string& key_name() const { return follower_.key_name(); }
  // `key` as a statement parameter of the key column's type.
  CustomerKey Key(int64_t key) const { return {follower_.Key(key)}; }
  size_t MemoryUsage() const;

 private:
  class Prints;
  Status Describe(Connection& db);
  Status ReadAll(Connection& db, std::vector<int64_t>* changed);
  Status FollowRows(Connection& db, std::vector<int64_t>* changed);
  Status ReadRows(Connection& db, const std::vector<int64_t>& keys, std::vector<int64_t>* changed);

  RowFollower follower_;
  bool loaded_ = false;
  bool read_whole_ = false;
  CustomerDigits digits_;
};

#endif  // CUSTOMERS_CUSTOMER_MIRROR_H_
