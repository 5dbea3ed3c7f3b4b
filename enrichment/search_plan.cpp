#include "enrichment/search_plan.h"

#include "utilities/ascii.h"

SearchPlan PlanSearches(const std::vector<std::string>& wanted, const SearchPlanInput& in,
                        size_t max_keys) {
  SearchPlan plan;
  const bool few_changed = in.changed_count * in.key_columns <= max_keys;
  std::vector<std::string> remembered;
  for (const std::string& caller : wanted) {
    const bool known = in.trusted && in.remembered && in.remembered->count(caller);
    if (!in.digits || !IsAsciiDigits(caller)) {
      (known ? remembered : plan.full).push_back(caller);
      continue;
    }
    CandidateSearch search{caller, {}, known};
    if (known && few_changed) {
      if (in.changed_keys)
        for (int64_t key : *in.changed_keys)
          if (in.digits->MayHold(key, caller)) search.keys.push_back(key);
    } else {
      search.keys = in.digits->Candidates(caller);
    }
    if (search.keys.empty()) {
      plan.unmatched.push_back(caller);
      // A remembered caller is only counted when customers changed around it.
      if (!known)
        ++plan.narrowed_unsearched;
      else if (in.changed_count > 0)
        ++plan.rechecked_unsearched;
    } else if (search.keys.size() > max_keys) {
      plan.full.push_back(caller);
    } else {
      plan.among_candidates.push_back(std::move(search));
    }
  }
  if (in.changed_count == 0) {
    // No customer was added or changed: none of them can match now.
    plan.unmatched.insert(plan.unmatched.end(), remembered.begin(), remembered.end());
  } else if (!few_changed) {
    // So many changed that the full search is as cheap.
    plan.full.insert(plan.full.end(), remembered.begin(), remembered.end());
  } else {
    plan.recheck_among_changed = std::move(remembered);
  }
  return plan;
}
