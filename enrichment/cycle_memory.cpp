#include "enrichment/cycle_memory.h"

#include <iterator>

#include "enrichment/cycle_steps.h"

void Cycle::FindRememberedNames(std::vector<std::string> wanted,
                                std::unordered_set<std::string> seen,
                                std::vector<int64_t>* named_again) {
  const bool kept = memory_->waiting.size() > 0;
  if (wanted.empty() && !kept) {
    memory_->unmatched.clear();
    return;
  }

  // The customers are followed before any search, so that a customer
  // changed while this cycle searches shows as changed in the next one.
  CustomerCopy::Changes changes;
  if (Status s = memory_->customers.Follow(db_, memory_->trusted, &changes); !s.ok()) {
    // Without knowing which customers changed, everyone is searched in
    // full, and the calls kept waiting are read again when this works.
    memory_->Distrust();
    return SearchFailed(s, wanted);
  }
  // A changed customer may match the caller of a call kept waiting.
  if (!changes.keys.empty() && memory_->trusted)
    for (const std::string* caller : memory_->waiting.Callers())
      if (seen.insert(*caller).second) wanted.push_back(*caller);
  SearchPlanInput in;
  in.trusted = memory_->trusted;
  in.remembered = &memory_->unmatched;
  in.changed_count = changes.keys.size();
  in.key_columns = changes.key_columns.size();
  in.digits = memory_->customers.digits();
  in.changed_keys = &changes.digit_keys;
  const SearchPlan plan = PlanSearches(
      wanted, in, {CustomerLookup::kMaxKeyValues, CustomerLookup::kCallersPerStatement});
  for (const std::string& caller : plan.unmatched) names_[caller] = std::nullopt;
  result_.counts.narrowed += plan.narrowed_unsearched;
  result_.counts.rechecked += plan.rechecked_unsearched;
  for (const SearchStatement& statement : plan.statements) Search(statement, changes);
  LeaveUnansweredWhenReadPast();
  if (result_.connection_lost) return;
  Remember(wanted, !changes.keys.empty(), named_again);
}

void Cycle::Search(const SearchStatement& statement, const CustomerCopy::Changes& changed) {
  if (result_.connection_lost || customers_busy_) return;
  if (statement.among == SearchStatement::Among::kEveryCustomer) {
    for (const std::string& caller : statement.callers) LookUp(caller);
    return;
  }
  const std::vector<CustomerKey>* keys = &changed.keys;
  std::vector<CustomerKey> candidates;
  if (statement.among == SearchStatement::Among::kCandidates) {
    candidates.reserve(statement.keys.size());
    for (int64_t key : statement.keys) candidates.push_back(memory_->customers.Key(key));
    keys = &candidates;
  }
  std::vector<FoundName> names;
  bool all_read = true;
  ++result_.counts.searches;
  if (listener_) listener_->Working();
  if (Status s =
          lookup_.FindAmong(statement.callers, changed.key_columns, *keys, &names, &all_read);
      !s.ok())
    return SearchFailed(s, statement.callers);
  for (size_t i = 0; i < statement.callers.size(); ++i) {
    ++(statement.remembered[i] ? result_.counts.rechecked : result_.counts.narrowed);
    // A listed customer read past may be this caller's: no answer, as
    // after a failed search, so that the caller is searched again.
    if (names[i] || all_read) names_[statement.callers[i]] = std::move(names[i]);
  }
}

void Cycle::LeaveUnansweredWhenReadPast() {
  if (unfound_.empty() || result_.connection_lost || customers_busy_) return;
  bool counted = false;
  uint64_t readable = 0;
  if (Status s = lookup_.CountReadable(&counted, &readable); !s.ok()) {
    Failed(s);
    CustomersBusy(s);
  } else if (!counted || readable == memory_->customers.size()) {
    return;
  }
  for (const std::string& caller : unfound_) names_.erase(caller);
}

void Cycle::Remember(const std::vector<std::string>& wanted, bool customers_changed,
                     std::vector<int64_t>* named_again) {
  auto& unmatched = memory_->unmatched;
  WaitingCalls& waiting = memory_->waiting;
  std::unordered_set<const std::string*> named, unanswered;
  for (const std::string& caller : wanted) {
    auto it = unmatched.find(caller);
    if (it == unmatched.end()) continue;
    auto found = names_.find(caller);
    if (found == names_.end())
      unanswered.insert(&*it);
    else if (found->second)
      named.insert(&*it);
  }
  *named_again = waiting.Release(named);
  waiting.Release(unanswered);
  for (const std::string* caller : named) unmatched.erase(*caller);
  for (const std::string* caller : unanswered) unmatched.erase(*caller);
  if (customers_changed || !memory_->trusted ||
      unmatched.size() > 2 * (waiting.size() + wanted.size()) + 64) {
    const std::unordered_set<const std::string*> held = waiting.Callers();
    for (auto it = unmatched.begin(); it != unmatched.end();)
      it = held.count(&*it) ? std::next(it) : unmatched.erase(it);
  }
  for (const std::string& caller : wanted)
    if (auto found = names_.find(caller); found != names_.end() && !found->second)
      unmatched.insert(caller);
  memory_->trusted = true;
}

void Cycle::ReadNamedAgain(const std::vector<int64_t>& keys, Recordset* tasks,
                           std::string* custom_tags, std::vector<std::string>* callers) {
  if (Status s = memory_->waiting.ReadMore(db_, keys, tasks); !s.ok()) {
    // They are kept no more: the next cycle reads them as new.
    Noted(s);
    return;
  }
  const size_t first = callers->size();
  ParseCallers(*tasks, custom_tags, callers);
  for (size_t row = first; row < callers->size(); ++row) {
    const std::string& caller = (*callers)[row];
    if (!caller.empty() && !names_.count(caller) && !result_.connection_lost && !customers_busy_)
      LookUp(caller);
  }
}

void Cycle::KeepWaiting(Recordset& rows, const std::vector<std::string>& callers,
                        const std::vector<bool>& left) {
  WaitingCalls& waiting = memory_->waiting;
  if (memory_->trusted) {
    for (size_t row = 0; row < left.size(); ++row) {
      if (refused_[row]) {
        rows.MoveTo(row);
        waiting.Keep(rows, nullptr);
        continue;
      }
      if (!left[row]) continue;
      const std::string* caller = nullptr;
      if (!callers[row].empty()) {
        auto it = memory_->unmatched.find(callers[row]);
        if (it == memory_->unmatched.end()) continue;
        caller = &*it;
      }
      rows.MoveTo(row);
      waiting.Keep(rows, caller);
    }
  }
  waiting.Settle();
}
