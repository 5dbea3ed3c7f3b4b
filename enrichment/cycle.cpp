#include "enrichment/cycle.h"

#include <optional>
#include <unordered_map>

#include "enrichment/parse_json.h"
#include "enrichment/text.h"

const char kTaskQuery[] =
    "select  * from Tasks  where  CustomData  Like   '%Zorvik%'   and     Name=''";

namespace {

// The caller value is bound as a parameter and its wildcards escaped, so it
// can never change the statement and matches only itself. Only the name is
// fetched: nothing else of the customer is used.
std::string EntityLookupSql(Dialect dialect) {
  if (dialect == Dialect::kSqlServer)
    return "select top 1 Name from Entities  where   CustomData  Like ? escape '\\'";
  return "select Name from Entities where CustomData like ? escape '\\' limit 1";
}

class Cycle {
 public:
  Cycle(Connection& db, CycleListener* listener) : db_(db), listener_(listener) {}

  // Some drivers report a dropped link with a state of their own; the
  // connection then knows it is dead.
  bool LinkLost(const Status& s) const {
    return s.IsConnectionLost() || (s.code() == Status::Code::kDatabase && db_.IsDead());
  }

  // Notes a failed step; true when the link is gone and the cycle should stop.
  bool Failed(const Status& s) {
    if (s.code() == Status::Code::kConflict)
      ++result_.counts.conflicts;
    else
      ++result_.counts.failures;
    if (listener_) listener_->StepFailed(s);
    if (LinkLost(s)) result_.connection_lost = true;
    return result_.connection_lost;
  }

  // Looks up the customer whose CustomData contains `caller` and sets the
  // task's Name from it; false when none was found. The lookup is prepared
  // once, and each caller value is looked up once per cycle.
  bool NameFromCustomer(const std::string& caller, Recordset& tasks) {
    auto known = names_.find(caller);
    if (known == names_.end()) {
      Status s = lookup_.IsPrepared() ? Status::Ok()
                                      : lookup_.Prepare(db_, EntityLookupSql(db_.dialect()));
      Recordset found;
      if (s.ok()) s = lookup_.Open(&found, {Value("%" + EscapeLike(caller) + "%")});
      if (!s.ok()) {
        Failed(s);
        return false;
      }
      std::optional<Value> name;
      if (found.RecordCount() > 0) {
        const Value& v = found.Field("Name");
        name = v.is_null() ? Value() : Value(Trim(v.text()));
      }
      known = names_.emplace(caller, std::move(name)).first;
    }
    if (!known->second) return false;
    tasks.Set("Name", *known->second);
    return true;
  }

  CycleResult Run(std::string* custom_tags) {
    const uint64_t statements_before = db_.statements_sent();
    const uint64_t rows_before = db_.rows_fetched();
    Recordset tasks;
    result_.query = tasks.Open(db_, kTaskQuery);
    if (!result_.query.ok()) {
      result_.connection_lost = LinkLost(result_.query);
      if (listener_) listener_->StepFailed(result_.query);
    }
    for (; !tasks.Eof() && !result_.connection_lost; tasks.MoveNext()) {
      ++result_.counts.tasks_seen;
      if (listener_) listener_->TaskStarted(tasks);
      *custom_tags = tasks.Field("CustomData").text();
      const std::string caller = Trim(ParseJSON(*custom_tags, "V"));
      tasks.Set("State", Value(caller));
      tasks.Set("StateLog", TimeOfDay(tasks.Field("StartDate")));
      // A caller value of blanks alone would match every customer.
      const bool named = !caller.empty() && NameFromCustomer(caller, tasks);
      if (result_.connection_lost) break;
      if (Status s = tasks.Update(); !s.ok()) {
        Failed(s);
        continue;
      }
      ++result_.counts.written;
      if (named) ++result_.counts.named;
    }
    tasks.Close();
    result_.counts.statements = db_.statements_sent() - statements_before;
    result_.counts.rows_read = db_.rows_fetched() - rows_before;
    return result_;
  }

 private:
  Connection& db_;
  CycleListener* listener_;
  PreparedQuery lookup_;
  std::unordered_map<std::string, std::optional<Value>> names_;  // caller -> name, if found
  CycleResult result_{Status::Ok(), false, {}};
};

}  // namespace

CycleResult RunCycle(Connection& db, std::string* custom_tags, CycleListener* listener) {
  Cycle cycle(db, listener);
  return cycle.Run(custom_tags);
}
