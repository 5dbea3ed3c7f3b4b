// Which search each waiting caller gets this cycle. Pure: it reads what the
// cycles remember and what changed among the customers, and sends no SQL.
#ifndef ENRICHMENT_SEARCH_PLAN_H_
#define ENRICHMENT_SEARCH_PLAN_H_

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "enrichment/customer_digits.h"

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
};

// A caller and the customers that may hold it.
struct CandidateSearch {
  std::string caller;
  std::vector<int64_t> keys;
  bool remembered;  // a remembered caller, counted as rechecked
};

struct SearchPlan {
  // Match nobody, without a search: no customer's digits may hold them, or
  // they were remembered and no customer changed.
  std::vector<std::string> unmatched;
  uint64_t narrowed_unsearched = 0;   // of those, new callers told apart by the digits
  uint64_t rechecked_unsearched = 0;  // and remembered ones, when customers changed
  // Remembered callers searched among the changed customers only.
  std::vector<std::string> recheck_among_changed;
  // Callers made of digits, searched among the customers that may hold them.
  std::vector<CandidateSearch> among_candidates;
  // Callers searched among every customer.
  std::vector<std::string> full;
};

// The plan for the distinct, non-empty callers `wanted`. A caller made of
// ASCII digits is searched only among the customers whose digits may hold
// it, when the digits are known; a remembered caller is searched again only
// among the customers that changed, unless so many changed that a full
// search costs no more. The bounds of one search statement (`max_keys` key
// values) send the rest to full searches.
SearchPlan PlanSearches(const std::vector<std::string>& wanted, const SearchPlanInput& in,
                        size_t max_keys);

#endif  // ENRICHMENT_SEARCH_PLAN_H_
