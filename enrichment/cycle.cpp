#include "enrichment/cycle.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "enrichment/customer_lookup.h"
#include "enrichment/parse_json.h"
#include "enrichment/text.h"

const char kTaskQuery[] =
    "select  * from Tasks  where  CustomData  Like   '%Zorvik%'   and     Name=''";

std::string TaskQuery(Dialect dialect) {
  if (dialect == Dialect::kSqlServer)
    return "select  * from Tasks with (readpast) where  CustomData  Like   '%Zorvik%'   and     "
           "Name=''";
  return kTaskQuery;
}

namespace {

class Cycle {
 public:
  Cycle(Connection& db, CycleListener* listener, UnmatchedCallers* memory)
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
    for (size_t row = 0; !tasks.Eof() && !result_.connection_lost; tasks.MoveNext(), ++row) {
      ++result_.counts.tasks_seen;
      if (listener_) listener_->TaskStarted(tasks);
      const std::string& caller = callers[row];
      tasks.Set("State", Value(caller));
      tasks.Set("StateLog", TimeOfDay(tasks.Field("StartDate")));
      bool named = false;
      if (auto found = names_.find(caller); found != names_.end() && found->second) {
        tasks.Set("Name", *found->second);
        named = true;
      }
      if (!tasks.HasChanges()) {
        tasks.CancelUpdate();
        ++result_.counts.unchanged;
        continue;
      }
      if (Status s = tasks.Update(); !s.ok()) {
        Failed(s);
        continue;
      }
      ++result_.counts.written;
      if (named) ++result_.counts.named;
    }
    tasks.Close();
    if (result_.connection_lost && memory_) memory_->Forget();
    result_.counts.statements = db_.statements_sent() - statements_before;
    result_.counts.rows_read = db_.rows_fetched() - rows_before;
    return result_;
  }

 private:
  // Some drivers report a dropped link with a state of their own; the
  // connection then knows it is dead.
  // A statement cut by its time bound may leave the link unusable (a server
  // that stopped answering never answers the driver's cancel either), so the
  // connection is opened afresh.
  bool LinkLost(const Status& s) const {
    return s.IsConnectionLost() || s.IsQueryTimeout() ||
           (s.code() == Status::Code::kDatabase && db_.IsDead());
  }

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

  // Searches the customers with `changed` keys for the `remembered` callers,
  // many callers per statement; a statement that fails is done again the
  // full way, caller by caller, so one bad value spoils no other.
  void RecheckAmong(const std::vector<std::string>& remembered,
                    const std::vector<std::string>& key_columns,
                    const std::vector<CustomerKey>& changed) {
    const size_t step = CustomerLookup::kCallersPerStatement;
    for (size_t first = 0; first < remembered.size() && !result_.connection_lost; first += step) {
      const std::vector<std::string> part(
          remembered.begin() + first,
          remembered.begin() + std::min(first + step, remembered.size()));
      std::vector<FoundName> names;
      if (Status s = lookup_.FindAmong(part, key_columns, changed, &names); !s.ok()) {
        if (CustomersBusy(s)) {
          Failed(s);
          return;
        }
        if (!Noted(s)) LookUpEach(part);
        continue;
      }
      result_.counts.rechecked += part.size();
      for (size_t i = 0; i < part.size(); ++i) names_[part[i]] = std::move(names[i]);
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
    if (wanted.empty()) return memory_->Forget();

    // The snapshot is read before any search, so that a customer changed
    // while this cycle searches shows as changed in the next one.
    const bool trusted = memory_->valid;
    CustomerSnapshot customers;
    std::vector<CustomerKey> changed;
    if (Status s = customers.Take(db_, trusted ? &memory_->customers : nullptr, &changed);
        !s.ok()) {
      // Without knowing which customers changed, everyone is searched in full.
      memory_->Forget();
      if (CustomersBusy(s)) {
        Failed(s);
        return;
      }
      if (!Noted(s)) LookUpEach(wanted);
      return;
    }

    std::vector<std::string> remembered, fresh;
    for (const std::string& caller : wanted)
      (trusted && memory_->callers.count(caller) ? remembered : fresh).push_back(caller);
    const std::vector<std::string>& key_columns = customers.key_columns();
    if (changed.empty()) {
      // No customer was added or changed: none of them can match now.
      for (const std::string& caller : remembered) names_[caller] = std::nullopt;
    } else if (changed.size() * key_columns.size() > CustomerLookup::kMaxKeyValues) {
      // So many changed that the full search is as cheap.
      fresh.insert(fresh.end(), remembered.begin(), remembered.end());
    } else {
      RecheckAmong(remembered, key_columns, changed);
    }
    LookUpEach(fresh);
    if (result_.connection_lost) return;

    memory_->customers = std::move(customers);
    memory_->callers.clear();
    for (const std::string& caller : wanted)
      if (auto found = names_.find(caller); found != names_.end() && !found->second)
        memory_->callers.insert(caller);
    memory_->valid = true;
  }

  Connection& db_;
  CycleListener* listener_;
  UnmatchedCallers* memory_;
  CustomerLookup lookup_;
  bool customers_busy_ = false;
  std::unordered_map<std::string, FoundName> names_;  // caller -> its answer, when searched
  CycleResult result_;
};

}  // namespace

CycleResult RunCycle(Connection& db, std::string* custom_tags, CycleListener* listener,
                     UnmatchedCallers* memory) {
  Cycle cycle(db, listener, memory);
  return cycle.Run(custom_tags);
}
