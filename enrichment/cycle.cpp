#include "enrichment/cycle.h"

#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "enrichment/customer_lookup.h"
#include "enrichment/parse_json.h"
#include "enrichment/search_plan.h"
#include "enrichment/task_writer.h"
#include "enrichment/text.h"

namespace {

// A customer was found and has a name to give. One without a name (null or
// blank) leaves the call's name empty, and its caller is searched again at
// each cycle, since the copy of the customers follows no name.
bool HasName(const FoundName& found) {
  return found && !found->is_null() && !found->text().empty();
}

// `s` without the server's words when they may quote a row's value: a
// refused value is said by the column's kind of refusal alone.
Status WithoutRowValues(const Status& s) {
  if (!s.IsValueRefused()) return s;
  return Status::Database(s.operation(), s.sqlstate(),
                          "the table refused a value of the call (the server's message, which "
                          "may quote it, is left out)");
}

class Cycle {
 public:
  Cycle(Connection& db, CycleListener* listener, CycleMemory* memory)
      : db_(db), listener_(listener), memory_(memory), lookup_(db) {}

  CycleResult Run(std::string* custom_tags) {
    const uint64_t statements_before = db_.statements_sent();
    const uint64_t rows_before = db_.rows_fetched();
    Recordset tasks;
    tasks.SetTable("Tasks");
    // The caller and the time written come from these: a call the POS
    // changed meanwhile is not completed with what it held before.
    tasks.GuardWith({"CustomData", "StartDate"});
    result_.query =
        memory_ ? memory_->waiting.Read(db_, &tasks) : tasks.Open(db_, TaskQuery(db_.dialect()));
    if (!result_.query.ok()) Noted(result_.query);
    // Every caller value is known before any is looked up, so that callers
    // can be looked up together and each only once.
    std::vector<std::string> callers;
    callers.reserve(tasks.RecordCount());
    ParseCallers(tasks, custom_tags, &callers);
    std::vector<int64_t> named_again;
    if (!result_.connection_lost) FindNames(callers, &named_again);
    if (!named_again.empty() && !result_.connection_lost)
      ReadNamedAgain(named_again, &tasks, custom_tags, &callers);
    tasks.MoveFirst();
    Counter counter(this);
    TaskWriter writer(&db_, &tasks, &counter);
    std::vector<bool> left(tasks.RecordCount(), false);  // held its values: nothing to write
    refused_.assign(tasks.RecordCount(), false);
    for (size_t row = 0; !tasks.Eof() && !result_.connection_lost; tasks.MoveNext(), ++row) {
      ++result_.counts.tasks_seen;
      if (listener_) listener_->TaskStarted(tasks);
      bool held = true;
      const bool named = Edit(tasks, callers[row], row, &held);
      if (!tasks.HasChanges()) {
        tasks.CancelUpdate();
        ++result_.counts.unchanged;
        left[row] = held;
        continue;
      }
      writer.Write(named);
    }
    writer.Finish();
    if (result_.connection_lost && memory_) memory_->Forget();
    if (memory_ && !result_.connection_lost) KeepWaiting(tasks, callers, left);
    tasks.Close();
    result_.counts.statements = db_.statements_sent() - statements_before;
    result_.counts.rows_read = db_.rows_fetched() - rows_before;
    return result_;
  }

 private:
  bool LinkLost(const Status& s) const { return db_.LostBy(s); }

  // The caller of every row of `tasks` from `callers`' end on.
  void ParseCallers(Recordset& tasks, std::string* custom_tags, std::vector<std::string>* callers) {
    for (size_t row = callers->size(); row < tasks.RecordCount(); ++row) {
      tasks.MoveTo(row);
      *custom_tags = tasks.Field("CustomData").text();
      callers->push_back(Trim(ParseJSON(*custom_tags, "V")));
    }
  }

  // Adds the waiting calls with `keys`, whose callers a customer now
  // matches, to `tasks`; a caller that changed meanwhile is searched afresh.
  void ReadNamedAgain(const std::vector<int64_t>& keys, Recordset* tasks, std::string* custom_tags,
                      std::vector<std::string>* callers) {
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

  // Keeps the calls that held their values and whose caller no customer
  // matches: the next cycles read them only when they change, or when a
  // changed customer matches their caller.
  // A call whose values the table refuses is kept too, whatever its caller:
  // it is tried again only once it changes.
  void KeepWaiting(Recordset& rows, const std::vector<std::string>& callers,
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

  // Holds the current task's new values; true when it gets a customer's name.
  // A value that cannot be held (its column is missing) is a failure, and
  // `held` false; the others are still written. A name longer than its
  // column is cut to it; a caller value or time that does not fit leaves the
  // call as it is, row `row` refused.
  bool Edit(Recordset& tasks, const std::string& caller, size_t row, bool* held) {
    const auto limit = [&](const char* column) {
      const int index = tasks.ColumnIndex(column);
      return index < 0 ? 0 : tasks.TextLimit(static_cast<size_t>(index));
    };
    const auto hold = [&](const char* column, Value value) {
      Status s = tasks.Set(column, std::move(value));
      if (!s.ok()) {
        Failed(s);
        *held = false;
      }
      return s.ok();
    };
    Value time = TimeOfDay(tasks.Field("StartDate"));
    if (!FitsColumn(caller, limit("State")) ||
        (!time.is_null() && !FitsColumn(time.text(), limit("StateLog")))) {
      Failed(Status::Usage("complete call",
                           "its caller value or time is longer than column State or StateLog "
                           "allows; the call is left as it is"));
      refused_[row] = true;
      *held = false;
      return false;
    }
    hold("State", Value(caller));
    hold("StateLog", std::move(time));
    if (auto found = names_.find(caller); found != names_.end() && HasName(found->second))
      return hold("Name", Value(CutToColumn(found->second->text(), limit("Name"))));
    return false;
  }

  // How the writer's rows went, into the cycle's counts.
  class Counter : public TaskWriter::Outcome {
   public:
    explicit Counter(Cycle* cycle) : cycle_(cycle) {}
    void Written(bool named) override {
      ++cycle_->result_.counts.written;
      if (named) ++cycle_->result_.counts.named;
    }
    bool Failed(const Status& failure) override { return cycle_->Failed(failure); }
    void ValuesRefused(size_t row) override { cycle_->refused_[row] = true; }
    bool LinkLost(const Status& failure) override {
      return cycle_->LinkLost(failure) && cycle_->Noted(failure);
    }
    void Sending() override {
      if (cycle_->listener_) cycle_->listener_->Working();
    }

   private:
    Cycle* cycle_;
  };

  // Tells of a failure; true when the link is gone and the cycle should stop.
  bool Noted(const Status& s) {
    if (listener_) listener_->StepFailed(s);
    if (LinkLost(s)) result_.connection_lost = true;
    return result_.connection_lost;
  }

  // Counts and tells of a failed step; true when the cycle should stop.
  bool Failed(const Status& failure) {
    const Status s = WithoutRowValues(failure);
    if (s.IsConflict()) {
      ++result_.counts.conflicts;
    } else if (s.IsLockTimeout()) {
      ++result_.counts.locked;
    } else {
      if (result_.counts.failures++ == 0) result_.first_failure = s;
    }
    return Noted(s);
  }

  // A search that waited past the lock bound met customers another program
  // holds; every further search would wait as long, so this cycle searches
  // no more. The calls are written without a name and searched next cycle.
  bool CustomersBusy(const Status& s) {
    if (s.IsLockTimeout()) customers_busy_ = true;
    return customers_busy_;
  }

  // Searches every customer for `caller`; a failed search leaves no answer,
  // so the task is written without a name and the caller is not remembered.
  void LookUp(const std::string& caller) {
    ++result_.counts.lookups;
    if (listener_) listener_->Working();
    FoundName name;
    if (Status s = lookup_.Find(caller, &name); !s.ok()) {
      Failed(s);
      CustomersBusy(s);
      return;
    }
    if (!name) unfound_.push_back(caller);
    names_[caller] = std::move(name);
  }

  void LookUpEach(const std::vector<std::string>& callers) {
    for (const std::string& caller : callers) {
      if (result_.connection_lost || customers_busy_) return;
      LookUp(caller);
    }
  }

  // A search that failed. Customers another program holds stop this
  // cycle's searches, and a lost link the cycle; otherwise `callers` are
  // searched again the full way, one by one, so one bad value spoils no other.
  void SearchFailed(const Status& s, const std::vector<std::string>& callers) {
    if (CustomersBusy(s)) {
      Failed(s);
      return;
    }
    if (!Noted(s)) LookUpEach(callers);
  }

  // Sends one statement of the plan; `changed` are the customers added or
  // changed since the last cycle.
  void Search(const SearchStatement& statement, const CustomerCopy::Changes& changed) {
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

  // A full search that found nobody may have read past a customer another
  // program holds, which the copy would never report as changed if it is let
  // go unchanged. When a search reads fewer customers than the copy holds,
  // those callers are left without an answer, as after a failed search: not
  // remembered, and searched again next cycle. One count a cycle, and only
  // then, so that a cycle whose full searches found their customers pays
  // nothing more.
  void LeaveUnansweredWhenReadPast() {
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

  // Finds the customer's name for every distinct, non-empty caller value
  // of `callers`, and with the memory, for the callers of the calls kept
  // waiting when customers changed: `named_again` receives the keys of the
  // kept calls whose caller now has a name, to be read again. A caller value
  // of blanks alone is empty here: it would match every customer.
  void FindNames(const std::vector<std::string>& callers, std::vector<int64_t>* named_again) {
    std::vector<std::string> wanted;
    std::unordered_set<std::string> seen;
    for (const std::string& caller : callers)
      if (!caller.empty() && seen.insert(caller).second) wanted.push_back(caller);
    if (!memory_) return LookUpEach(wanted);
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

  // Remembers the callers of `wanted` that no customer matched. A remembered
  // caller that now has a name releases its kept calls into `named_again`;
  // one left without an answer (its search failed) releases them to be
  // read as new. When customers changed, only the callers just searched and
  // those of the calls still kept stay remembered: the others were not
  // searched again.
  void Remember(const std::vector<std::string>& wanted, bool customers_changed,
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

  Connection& db_;
  CycleListener* listener_;
  CycleMemory* memory_;
  CustomerLookup lookup_;
  bool customers_busy_ = false;
  std::vector<bool> refused_;                         // by row: the table refuses the call's values
  std::unordered_map<std::string, FoundName> names_;  // caller -> its answer, when searched
  std::vector<std::string> unfound_;                  // callers a full search found no customer for
  CycleResult result_;
};

}  // namespace

CycleResult RunCycle(Connection& db, std::string* custom_tags, CycleListener* listener,
                     CycleMemory* memory) {
  Cycle cycle(db, listener, memory);
  return cycle.Run(custom_tags);
}
