// What the agent keeps of the customers from one cycle to the next, and the
// one question a cycle asks of it: which customers were added or changed
// since it last looked. It follows Entities by the server's own row hashes
// (CustomerMirror), keeping every customer's digits; a table the mirror
// cannot serve (not one integer key) is followed by a snapshot of every row's
// fingerprint instead (CustomerSnapshot), and an embedded database is read
// whole by the mirror itself. The cycle never knows which way it is.
#ifndef CUSTOMERS_CUSTOMER_COPY_H_
#define CUSTOMERS_CUSTOMER_COPY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "customers/customer_digits.h"
#include "customers/customer_mirror.h"
#include "customers/customer_snapshot.h"
#include "database/connection.h"
#include "utilities/status.h"

class CustomerCopy {
 public:
  struct Changes {
    std::vector<std::string> key_columns;  // the columns that name a customer in a search
    std::vector<CustomerKey> keys;         // the customers added or changed, so named
    std::vector<int64_t> digit_keys;       // the same, as keys of digits(); empty without them
  };

  // Brings the copy in step with Entities; `changes` receives the customers
  // added or changed since the last call, or, when `since_last` is false,
  // none: everything is to be searched afresh. Fails when it cannot know.
  Status Follow(Connection& db, bool since_last, Changes* changes);

  // The digits of every customer, by key; null while the table is followed
  // without them.
  const CustomerDigits* digits() const;
  // How many customers the last Follow read.
  size_t size() const;
  // `key` of digits() as a search key.
  CustomerKey Key(int64_t key) const { return mirror_.Key(key); }

  // For a run of one cycle: the customers are read whole, without the
  // server's row hashes that only a later cycle would compare.
  void ReadWholeEachTime() { mirror_.ReadWholeEachTime(); }
  // Back to knowing nothing, as at start or after the link was lost.
  void Forget();
  size_t MemoryUsage() const { return sizeof(*this) + mirror_.MemoryUsage(); }

 private:
  CustomerMirror mirror_;
  bool mirror_unservable_ = false;
  CustomerSnapshot snapshot_;
  bool snapshot_taken_ = false;
};

#endif  // CUSTOMERS_CUSTOMER_COPY_H_
