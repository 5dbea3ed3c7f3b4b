#include "enrichment/cycle.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "enrichment/customer_lookup.h"
#include "enrichment/parse_json.h"
#include "enrichment/search_plan.h"
#include "enrichment/task_writer.h"
#include "enrichment/text.h"

const char kTaskQuery[] =
    "select  * from Tasks  where  CustomData  Like   '%Zorvik%'   and     Name=''";

// On SQL Server a call the POS holds locked is read past, not waited for.
// READPAST is refused on a database that reads committed rows from snapshots
// (READ_COMMITTED_SNAPSHOT ON) unless the read takes its locks as it would
// without them, which READCOMMITTEDLOCK asks for; where snapshots are off
// it changes nothing.
std::string TaskQuery(Dialect dialect) {
  if (dialect == Dialect::kSqlServer)
    return "select  * from Tasks with (readpast, readcommittedlock) where  CustomData  Like   "
           "'%Zorvik%'   and     Name=''";
  return kTaskQuery;
}

namespace {

class Cycle {
 public:
  Cycle(Connection& db, CycleListener* listener, CycleMemory* memory)
      : db_(db), listener_(listener), memory_(memory), lookup_(db) {}

  CycleResult Run(std::string* custom_tags) {
    const uint64_t statements_before = db_.statements_sent();
    const uint64_t rows_before = db_.rows_fetched();
    Recordset tasks;
    tasks.SetTable("Tasks");
    result_.query = tasks.Open(db_, TaskQuery(db_.dialect()));
    if (!result_.query.ok()) Noted(result_.query);
    // Every caller value is known before any is looked up, so that callers
    // can be looked up together and each only once.
    std::vector<std::string> callers;
    callers.reserve(tasks.RecordCount());
    for (; !tasks.Eof(); tasks.MoveNext()) {
      *custom_tags = tasks.Field("CustomData").text();
      callers.push_back(Trim(ParseJSON(*custom_tags, "V")));
    }
    if (!result_.connection_lost) FindNames(callers);
    tasks.MoveFirst();
    Counter counter(this);
    TaskWriter writer(&db_, &tasks, &counter);
    for (size_t row = 0; !tasks.Eof() && !result_.connection_lost; tasks.MoveNext(), ++row) {
      ++result_.counts.tasks_seen;
      if (listener_) listener_->TaskStarted(tasks);
      const bool named = Edit(tasks, callers[row]);
      if (!tasks.HasChanges()) {
        tasks.CancelUpdate();
        ++result_.counts.unchanged;
        continue;
      }
      writer.Write(named);
    }
    writer.Finish();
    tasks.Close();
    if (result_.connection_lost && memory_) memory_->Forget();
    result_.counts.statements = db_.statements_sent() - statements_before;
    result_.counts.rows_read = db_.rows_fetched() - rows_before;
    return result_;
  }

 private:
  bool LinkLost(const Status& s) const { return db_.LostBy(s); }

  // Holds the current task's new values; true when it gets a customer's name.
  // A value that cannot be held (its column is missing) is a failure; the
  // others are still written.
  bool Edit(Recordset& tasks, const std::string& caller) {
    const auto hold = [&](const char* column, Value value) {
      Status s = tasks.Set(column, std::move(value));
      if (!s.ok()) Failed(s);
      return s.ok();
    };
    hold("State", Value(caller));
    hold("StateLog", TimeOfDay(tasks.Field("StartDate")));
    if (auto found = names_.find(caller); found != names_.end() && found->second)
      return hold("Name", *found->second);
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
  bool Failed(const Status& s) {
    if (s.code() == Status::Code::kConflict) {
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
    names_[caller] = std::move(name);
  }

  void LookUpEach(const std::vector<std::string>& callers) {
    for (const std::string& caller : callers) {
      if (result_.connection_lost || customers_busy_) return;
      LookUp(caller);
    }
  }

  // Searches the customers with `keys` for `callers` in one statement; a
  // statement that fails is done again the full way, caller by caller, so one
  // bad value spoils no other. `searched` counts the callers answered so.
  void SearchAmong(const std::vector<std::string>& callers,
                   const std::vector<std::string>& key_columns,
                   const std::vector<CustomerKey>& keys, uint64_t* searched) {
    if (result_.connection_lost || customers_busy_) return;
    std::vector<FoundName> names;
    ++result_.counts.searches;
    if (listener_) listener_->Working();
    if (Status s = lookup_.FindAmong(callers, key_columns, keys, &names); !s.ok()) {
      if (CustomersBusy(s)) {
        Failed(s);
        return;
      }
      if (!Noted(s)) LookUpEach(callers);
      return;
    }
    *searched += callers.size();
    for (size_t i = 0; i < callers.size(); ++i) names_[callers[i]] = std::move(names[i]);
  }

  // Searches the customers with `changed` keys for the `remembered` callers,
  // many callers per statement.
  void RecheckAmong(const std::vector<std::string>& remembered,
                    const std::vector<std::string>& key_columns,
                    const std::vector<CustomerKey>& changed) {
    const size_t step = CustomerLookup::kCallersPerStatement;
    for (size_t first = 0; first < remembered.size(); first += step) {
      const std::vector<std::string> part(
          remembered.begin() + first,
          remembered.begin() + std::min(first + step, remembered.size()));
      SearchAmong(part, key_columns, changed, &result_.counts.rechecked);
    }
  }

  // Searches each caller among its candidates, packing as many callers into
  // one statement as its bounds allow.
  void SearchCandidates(const std::vector<CandidateSearch>& all,
                        const std::vector<std::string>& key_columns) {
    const CustomerCopy& copy = memory_->customers;
    for (size_t next = 0; next < all.size();) {
      std::vector<std::string> callers;
      std::vector<CustomerKey> keys;
      std::unordered_set<int64_t> listed;
      std::vector<bool> remembered;
      while (next < all.size() && callers.size() < CustomerLookup::kCallersPerStatement) {
        size_t added = 0;
        for (int64_t key : all[next].keys) added += listed.count(key) ? 0 : 1;
        if (!callers.empty() && listed.size() + added > CustomerLookup::kMaxKeyValues) break;
        for (int64_t key : all[next].keys)
          if (listed.insert(key).second) keys.push_back(copy.Key(key));
        callers.push_back(all[next].caller);
        remembered.push_back(all[next].remembered);
        ++next;
      }
      uint64_t searched = 0;
      SearchAmong(callers, key_columns, keys, &searched);
      if (searched)
        for (bool known : remembered)
          ++(known ? result_.counts.rechecked : result_.counts.narrowed);
    }
  }

  // Finds the customer's name for every distinct, non-empty caller value.
  // A caller value of blanks alone is empty here: it would match every customer.
  void FindNames(const std::vector<std::string>& callers) {
    std::vector<std::string> wanted;
    std::unordered_set<std::string> seen;
    for (const std::string& caller : callers)
      if (!caller.empty() && seen.insert(caller).second) wanted.push_back(caller);
    if (!memory_) return LookUpEach(wanted);
    if (wanted.empty()) {
      memory_->unmatched.clear();
      return;
    }

    // The customers are followed before any search, so that a customer
    // changed while this cycle searches shows as changed in the next one.
    CustomerCopy::Changes changes;
    if (Status s = memory_->customers.Follow(db_, memory_->trusted, &changes); !s.ok()) {
      // Without knowing which customers changed, everyone is searched in full.
      memory_->trusted = false;
      memory_->unmatched.clear();
      if (CustomersBusy(s)) {
        Failed(s);
        return;
      }
      if (!Noted(s)) LookUpEach(wanted);
      return;
    }
    SearchPlanInput in;
    in.trusted = memory_->trusted;
    in.remembered = &memory_->unmatched;
    in.changed_count = changes.keys.size();
    in.key_columns = changes.key_columns.size();
    in.digits = memory_->customers.digits();
    in.changed_keys = &changes.digit_keys;
    const SearchPlan plan = PlanSearches(wanted, in, CustomerLookup::kMaxKeyValues);
    for (const std::string& caller : plan.unmatched) names_[caller] = std::nullopt;
    result_.counts.narrowed += plan.narrowed_unsearched;
    result_.counts.rechecked += plan.rechecked_unsearched;
    RecheckAmong(plan.recheck_among_changed, changes.key_columns, changes.keys);
    SearchCandidates(plan.among_candidates, changes.key_columns);
    LookUpEach(plan.full);
    if (result_.connection_lost) return;

    memory_->unmatched.clear();
    for (const std::string& caller : wanted)
      if (auto found = names_.find(caller); found != names_.end() && !found->second)
        memory_->unmatched.insert(caller);
    memory_->trusted = true;
  }

  Connection& db_;
  CycleListener* listener_;
  CycleMemory* memory_;
  CustomerLookup lookup_;
  bool customers_busy_ = false;
  std::unordered_map<std::string, FoundName> names_;  // caller -> its answer, when searched
  CycleResult result_;
};

}  // namespace

CycleResult RunCycle(Connection& db, std::string* custom_tags, CycleListener* listener,
                     CycleMemory* memory) {
  Cycle cycle(db, listener, memory);
  return cycle.Run(custom_tags);
}
