// Which search each waiting caller gets this cycle. Pure: it reads what the
// cycles remember and what changed among the customers, and sends no SQL.
#ifndef ENRICHMENT_SEARCH_PLAN_H_
#define ENRICHMENT_SEARCH_PLAN_H_

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "customers/customer_digits.h"
#include "customers/phone_number.h"

// What the plan is made from.
struct SearchPlanInput {
  // The remembered callers may be trusted: the customers were followed
  // without a break since the cycle that found them unmatched.
  bool trusted = false;
  const std::unordered_set<std::string>* remembered = nullptr;  // callers no customer matched
  // The customers added or changed since the last cycle, and how many key
  // columns name one of them in a search.
  size_t changed_count = 0;
  size_t key_columns = 1;
  // The copy's digits of every customer, and the changed customers' keys in
  // it; null when the customers are followed without their digits.
  const CustomerDigits* digits = nullptr;
  const std::vector<int64_t>* changed_keys = nullptr;
  // Callers are telephone numbers read by this rule; null: they are text.
  const PhoneRule* phone = nullptr;
};

// The most one search statement names.
struct SearchBounds {
  size_t max_keys;     // customer key values
  size_t max_callers;  // callers
};

// One statement of the plan, to be sent as it stands.
struct SearchStatement {
  enum class Among {
    kEveryCustomer,     // its one caller, among every customer
    kChangedCustomers,  // its callers, among the customers added or changed since
    kCandidates,        // its callers, among the customers with `keys`
  };
  Among among = Among::kEveryCustomer;
  std::vector<std::string> callers;
  std::vector<int64_t> keys;  // kCandidates: the copy's keys, each once
  // Per caller: a remembered one is counted as rechecked, a new one as narrowed.
  std::vector<bool> remembered;
};

struct SearchPlan {
  // Match nobody, without a search: no customer's digits may hold them, or
  // they were remembered and no customer changed.
  std::vector<std::string> unmatched;
  uint64_t narrowed_unsearched = 0;   // of those, new callers told apart by the digits
  uint64_t rechecked_unsearched = 0;  // and remembered ones, when customers changed
  // In the order they are sent: remembered callers among the changed
  // customers, callers made of digits among their candidates, then every
  // caller left searched among every customer, one by one.
  std::vector<SearchStatement> statements;
};

// The plan for the distinct, non-empty callers `wanted`. A caller made of
// ASCII digits (by number: one with a significant number, by its digits;
// one without matches nobody) is searched only among the customers whose
// digits may hold it, when the digits are known; a remembered caller is
// searched again only among the customers that changed, unless so many
// changed that a full search costs no more. Callers are packed into as few statements as
// `bounds` allow; a caller with more candidates than one statement names is
// searched among every customer.
SearchPlan PlanSearches(const std::vector<std::string>& wanted, const SearchPlanInput& in,
                        SearchBounds bounds);

#endif  // ENRICHMENT_SEARCH_PLAN_H_
