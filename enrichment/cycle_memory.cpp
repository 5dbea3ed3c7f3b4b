/*
 * Carries over from cycle to cycle which callers matched no customer and which calls still wait,
 * so that old answers need checking only against changed customers. Find follows the customers,
 * adds the callers of waiting calls when some changed, runs the planned statements and passes the
 * answers to Remember; CallsDone then stores the calls left over. Waiting calls point at the
 * strings inside `unmatched_`, so calls are released before their caller is erased. `trusted_`
 * tells whether these answers may be relied on: Remember sets it, and a failure to follow the
 * customers or a lost connection clears it.
 */
#include "enrichment/cycle_memory.h"

#include <iterator>

void CycleMemory::ReadWholeEachTime() {
  customers_.ReadWholeEachTime();
  waiting_.ReadWholeEachTime();
}

void CycleMemory::Forget() {
  customers_.Forget();
  waiting_.Forget();
  unmatched_.clear();
  trusted_ = false;
}

// Drops the answers and the waiting calls but, unlike Forget, keeps the copy of the customers.
void CycleMemory::Distrust() {
  waiting_.Forget();
  unmatched_.clear();
  trusted_ = false;
}

Status CycleMemory::FollowCustomers(Connection& db, CustomerCopy::Changes* changes) {
  Status s = customers_.Follow(db, trusted_, changes);
  // A change that went unseen could make a remembered "no customer" wrong, so none of those
  // answers is kept.
  if (!s.ok()) Distrust();
  return s;
}

void CycleMemory::AddKeptCallers(const CustomerCopy::Changes& changes,
                                 std::vector<std::string>* wanted,
                                 std::unordered_set<std::string>* seen) const {
  // While no customer has changed, the answers for waiting callers still stand and need no search.
  if (changes.keys.empty() || !trusted_) return;
  for (const std::string* caller : waiting_.Callers())
    if (seen->insert(*caller).second) wanted->push_back(*caller);
}

// The result points into `unmatched_` and `changes`, so both must stay alive and unaltered while
// the plan is made. Find adds the phone rule itself.
SearchPlanInput CycleMemory::PlanInput(const CustomerCopy::Changes& changes) const {
  SearchPlanInput in;
  in.trusted = trusted_;
  in.remembered = &unmatched_;
  in.changed_count = changes.keys.size();
  in.key_columns = changes.key_columns.size();
  in.digits = customers_.digits();
  in.changed_keys = &changes.digit_keys;
  return in;
}

// `names` tells three cases apart: a name is a match, an empty value means no customer, and a
// missing entry means no answer. Returns the waiting calls whose callers now have a name, for
// ReadNamedAgain.
std::vector<int64_t> CycleMemory::Remember(const std::vector<std::string>& wanted,
                                           const FoundNames& names, bool customers_changed) {
  std::unordered_set<const std::string*> named, unanswered;
  for (const std::string& caller : wanted) {
    auto it = unmatched_.find(caller);
    if (it == unmatched_.end()) continue;
    auto found = names.find(caller);
    if (found == names.end())
      unanswered.insert(&*it);
    else if (found->second)
      named.insert(&*it);
  }
  // Both releases come before the erasures because the calls point at the strings erased. Calls
  // without an answer are let go too, but not returned.
  std::vector<int64_t> named_again = waiting_.Release(named);
  waiting_.Release(unanswered);
  for (const std::string* caller : named) unmatched_.erase(*caller);
  for (const std::string* caller : unanswered) unmatched_.erase(*caller);
  // After a change, a remembered caller without a waiting call was not necessarily searched again,
  // so its answer may be out of date and goes. Otherwise the sweep only limits growth: with 100
  // waiting and 20 wanted it starts above 2 * 120 + 64 = 304 callers.
  if (customers_changed || !trusted_ ||
      unmatched_.size() > 2 * (waiting_.size() + wanted.size()) + 64) {
    const std::unordered_set<const std::string*> held = waiting_.Callers();
    for (auto it = unmatched_.begin(); it != unmatched_.end();)
      it = held.count(&*it) ? std::next(it) : unmatched_.erase(it);
  }
  // Follows the sweep, which would otherwise remove this cycle's new callers, as no waiting call
  // points at them yet.
  for (const std::string& caller : wanted)
    if (auto found = names.find(caller); found != names.end() && !found->second)
      unmatched_.insert(caller);
  trusted_ = true;
  return named_again;
}

// The three vectors run parallel to the rows. A refused row is kept without a caller, whatever
// `left` says of it.
void CycleMemory::KeepWaiting(Recordset& rows, const std::vector<std::string>& callers,
                              const std::vector<bool>& left, const std::vector<bool>& refused) {
  if (trusted_) {
    for (size_t row = 0; row < left.size(); ++row) {
      if (refused[row]) {
        rows.MoveTo(row);
        waiting_.Keep(rows, nullptr);
        continue;
      }
      if (!left[row]) continue;
      const std::string* caller = nullptr;
      if (!callers[row].empty()) {
        auto it = unmatched_.find(callers[row]);
        // This caller has no proven "no customer", so the call is not kept.
        if (it == unmatched_.end()) continue;
        // Points at the set's own string, which outlasts this cycle's `callers`.
        caller = &*it;
      }
      rows.MoveTo(row);
      waiting_.Keep(rows, caller);
    }
  }
  waiting_.Settle();
}

void RememberingSearch::Find(const std::vector<std::string>& callers) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> wanted = Wanted(callers, &seen);
  // With calls still waiting, the customers are followed even when no new caller came, since a
  // changed one may match them.
  if (wanted.empty() && !memory_->HoldsWaitingCalls()) {
    memory_->ForgetCallers();
    return;
  }
  // The customers are followed before any search, so that a customer
  // changed while this cycle searches shows as changed in the next one.
  CustomerCopy::Changes changes;
  if (Status s = memory_->FollowCustomers(db_, &changes); !s.ok()) {
    // Without knowing which customers changed, everyone is searched in
    // full, and the calls kept waiting are read again when this works.
    return SearchFailed(s, wanted);
  }
  // A changed customer may match the caller of a call kept waiting.
  memory_->AddKeptCallers(changes, &wanted, &seen);
  SearchPlanInput in = memory_->PlanInput(changes);
  in.phone = lookup_.phone_rule();
  const SearchPlan plan = PlanSearches(
      wanted, in, {CustomerLookup::kMaxKeyValues, CustomerLookup::kCallersPerStatement});
  for (const std::string& caller : plan.unmatched) names_[caller] = std::nullopt;
  report_->counts().narrowed += plan.narrowed_unsearched;
  report_->counts().rechecked += plan.rechecked_unsearched;
  for (const SearchStatement& statement : plan.statements) Search(statement, changes);
  // Comes before Remember, so that a doubtful "no customer" is not remembered.
  LeaveUnansweredWhenReadPast();
  if (report_->connection_lost()) return;
  named_again_ = memory_->Remember(wanted, names_, !changes.keys.empty());
}

void RememberingSearch::Search(const SearchStatement& statement,
                               const CustomerCopy::Changes& changed) {
  if (!MaySearch()) return;
  if (statement.among == SearchStatement::Among::kEveryCustomer) {
    for (const std::string& caller : statement.callers) LookUp(caller);
    return;
  }
  // Starts with all changed customers; a statement with candidates of its own replaces them with
  // that shorter list.
  const std::vector<CustomerKey>* keys = &changed.keys;
  std::vector<CustomerKey> candidates;
  if (statement.among == SearchStatement::Among::kCandidates) {
    candidates.reserve(statement.keys.size());
    for (int64_t key : statement.keys) candidates.push_back(memory_->CustomerKeyOf(key));
    keys = &candidates;
  }
  std::vector<FoundName> names;
  bool all_read = true;
  ++report_->counts().searches;
  report_->Working();
  if (Status s =
          lookup_.FindAmong(statement.callers, changed.key_columns, *keys, &names, &all_read);
      !s.ok())
    return SearchFailed(s, statement.callers);
  for (size_t i = 0; i < statement.callers.size(); ++i) {
    ++(statement.remembered[i] ? report_->counts().rechecked : report_->counts().narrowed);
    // A listed customer read past may be this caller's: no answer, as
    // after a failed search, so that the caller is searched again.
    if (names[i] || all_read) names_[statement.callers[i]] = std::move(names[i]);
  }
}

void RememberingSearch::LeaveUnansweredWhenReadPast() {
  if (unfound_.empty() || !MaySearch()) return;
  bool counted = false;
  uint64_t readable = 0;
  if (Status s = lookup_.CountReadable(&counted, &readable); !s.ok()) {
    report_->Failed(s);
    CustomersBusy(s);
  } else if (!counted || readable == memory_->customer_count()) {
    return;
  }
  for (const std::string& caller : unfound_) names_.erase(caller);
}

// True only when `tasks` has been filled with calls to go through again.
bool RememberingSearch::ReadNamedAgain(Recordset* tasks) {
  if (named_again_.empty()) return false;
  if (Status s = memory_->ReadMore(db_, named_again_, tasks); !s.ok()) {
    // They are kept no more: the next cycle reads them as new.
    report_->Noted(s);
    return false;
  }
  return true;
}

void RememberingSearch::CallsDone(Recordset& rows, const std::vector<std::string>& callers,
                                  const std::vector<bool>& left, const std::vector<bool>& refused) {
  // A lost connection drops the copy of the customers as well, so the next cycle starts from
  // nothing.
  if (report_->connection_lost())
    memory_->Forget();
  else
    memory_->KeepWaiting(rows, callers, left, refused);
}
