// Finding the customer whose CustomData contains a caller value. The database
// does the matching with its own LIKE and collation; the caller value is
// always a bound parameter with its wildcards escaped, so it matches only
// itself and can never change the statement. Matched as telephone numbers,
// the server narrows by the number's digits in order, a bound parameter too,
// and the agent reads each customer it finds as numbers.
#ifndef CUSTOMERS_CUSTOMER_LOOKUP_H_
#define CUSTOMERS_CUSTOMER_LOOKUP_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "customers/customer_snapshot.h"
#include "customers/phone_number.h"
#include "database/connection.h"
#include "database/recordset.h"
#include "utilities/status.h"

// A lookup's answer: the customer's name, trimmed (null when the customer's
// Name is null), or nothing when no customer matched.
using FoundName = std::optional<Value>;

// How a caller value names a customer: as text its CustomData contains, or
// as a telephone number it holds, the first such customer by key.
struct CallerMatch {
  bool by_number = false;
  PhoneRule rule;  // when by number
};

class CustomerLookup {
 public:
  explicit CustomerLookup(Connection& db, CallerMatch match = {})
      : db_(db), match_(std::move(match)) {}

  // The rule callers are read by as numbers; null when they are matched as text.
  const PhoneRule* phone_rule() const { return match_.by_number ? &match_.rule : nullptr; }

  // Searches every customer for `caller`. The statement is prepared on first
  // use. By number, a caller that is no number is answered without a search.
  Status Find(const std::string& caller, FoundName* name);

  // Searches only the customers with the given keys, for many callers in one
  // statement; `names` receives one answer per caller, in order. At most
  // kCallersPerStatement callers and kMaxKeyValues key values. `all_read`
  // is false when some of these customers could not be read (held by
  // another program, or gone): a caller without an answer may be theirs.
  Status FindAmong(const std::vector<std::string>& callers, const std::vector<std::string>& columns,
                   const std::vector<CustomerKey>& keys, std::vector<FoundName>* names,
                   bool* all_read);

  // How many customers a search reads now, where searches read past the
  // customers another program holds (`counted` true); elsewhere nothing is
  // read past, and nothing is asked.
  Status CountReadable(bool* counted, uint64_t* count);

  // Bounds on one FindAmong statement that keep it within every engine's limit
  // on bound parameters (SQLite's oldest is 999).
  static constexpr size_t kMaxKeyValues = 600;
  static constexpr size_t kCallersPerStatement = 300;

 private:
  Status FindNumber(const std::string& caller, FoundName* name);

  Connection& db_;
  CallerMatch match_;
  PreparedQuery full_;
};

#endif  // CUSTOMERS_CUSTOMER_LOOKUP_H_
