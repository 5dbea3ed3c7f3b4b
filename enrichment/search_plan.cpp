#include "enrichment/search_plan.h"

#include <algorithm>
#include <unordered_set>

#include "utilities/ascii.h"

namespace {

// A caller and the customers that may hold it.
struct CandidateSearch {
  std::string caller;
  std::vector<int64_t> keys;
  bool remembered;
};

using Among = SearchStatement::Among;

// Packs each caller with its candidates into statements, as many callers to
// one as its bounds allow; candidates two callers share are named once.
void PackCandidates(const std::vector<CandidateSearch>& all, SearchBounds bounds,
                    std::vector<SearchStatement>* out) {
  for (size_t next = 0; next < all.size();) {
    SearchStatement statement;
    statement.among = Among::kCandidates;
    std::unordered_set<int64_t> listed;
    while (next < all.size() && statement.callers.size() < bounds.max_callers) {
      size_t added = 0;
      for (int64_t key : all[next].keys) added += listed.count(key) ? 0 : 1;
      if (!statement.callers.empty() && listed.size() + added > bounds.max_keys) break;
      for (int64_t key : all[next].keys)
        if (listed.insert(key).second) statement.keys.push_back(key);
      statement.callers.push_back(all[next].caller);
      statement.remembered.push_back(all[next].remembered);
      ++next;
    }
    out->push_back(std::move(statement));
  }
}

// The remembered `callers` among the changed customers, as many to one
// statement as its bounds allow.
void PackRechecks(const std::vector<std::string>& callers, SearchBounds bounds,
                  std::vector<SearchStatement>* out) {
  for (size_t first = 0; first < callers.size(); first += bounds.max_callers) {
    SearchStatement statement;
    statement.among = Among::kChangedCustomers;
    const size_t end = std::min(first + bounds.max_callers, callers.size());
    statement.callers.assign(callers.begin() + first, callers.begin() + end);
    statement.remembered.assign(statement.callers.size(), true);
    out->push_back(std::move(statement));
  }
}

}  // namespace

SearchPlan PlanSearches(const std::vector<std::string>& wanted, const SearchPlanInput& in,
                        SearchBounds bounds) {
  SearchPlan plan;
  const bool few_changed = in.changed_count * in.key_columns <= bounds.max_keys;
  std::vector<std::string> remembered, full;
  std::vector<CandidateSearch> among_candidates;
  for (const std::string& caller : wanted) {
    // By number, a customer holding the caller's number holds its digits.
    const std::string digits = in.phone ? DigitsOf(SignificantNumber(caller, *in.phone)) : caller;
    if (in.phone && digits.empty()) {
      plan.unmatched.push_back(caller);
      continue;
    }
    const bool known = in.trusted && in.remembered && in.remembered->count(caller);
    if (!in.digits || !IsAsciiDigits(digits)) {
      (known ? remembered : full).push_back(caller);
      continue;
    }
    CandidateSearch search{caller, {}, known};
    if (known && few_changed) {
      if (in.changed_keys)
        for (int64_t key : *in.changed_keys)
          if (in.digits->MayHold(key, digits)) search.keys.push_back(key);
    } else {
      search.keys = in.digits->Candidates(digits);
    }
    if (search.keys.empty()) {
      plan.unmatched.push_back(caller);
      // A remembered caller is only counted when customers changed around it.
      if (!known)
        ++plan.narrowed_unsearched;
      else if (in.changed_count > 0)
        ++plan.rechecked_unsearched;
    } else if (search.keys.size() > bounds.max_keys) {
      full.push_back(caller);
    } else {
      among_candidates.push_back(std::move(search));
    }
  }
  if (in.changed_count == 0) {
    // No customer was added or changed: none of them can match now.
    plan.unmatched.insert(plan.unmatched.end(), remembered.begin(), remembered.end());
  } else if (!few_changed) {
    // So many changed that the full search is as cheap.
    full.insert(full.end(), remembered.begin(), remembered.end());
  } else {
    PackRechecks(remembered, bounds, &plan.statements);
  }
  PackCandidates(among_candidates, bounds, &plan.statements);
  for (const std::string& caller : full) {
    SearchStatement statement;
    statement.callers = {caller};
    statement.remembered = {false};
    plan.statements.push_back(std::move(statement));
  }
  return plan;
}
