#include "enrichment/cycle.h"

#include <memory>

#include "enrichment/cycle_memory.h"
#include "enrichment/name_finder.h"
#include "enrichment/parse_json.h"
#include "enrichment/task_writer.h"
#include "enrichment/text.h"
#include "utilities/ascii.h"

namespace {

// A customer was found and has a name to give. One with a blank name leaves
// the call's name empty, and its caller is searched again at each cycle,
// since the copy of the customers follows no name.
bool HasName(const FoundName& found) {
  return found && !found->is_null() && !found->text().empty();
}

// One cycle: read the calls, take each one's caller from its CustomData,
// find the callers' names, give each call its caller, time and name, write
// them back, and let the finder keep what it learned.
class Cycle {
 public:
  Cycle(Connection& db, CycleReport* report, NameFinder* finder)
      : db_(db), report_(report), finder_(finder) {}

  void Run();

 private:
  // How the writer's rows went, into the cycle's counts.
  class Counter : public TaskWriter::Outcome {
   public:
    explicit Counter(Cycle* cycle) : cycle_(cycle) {}
    void Written(bool named) override {
      ++cycle_->report_->counts().written;
      if (named) ++cycle_->report_->counts().named;
    }
    bool Failed(const Status& failure) override {
      cycle_->report_->Denied(failure, "UPDATE", "Tasks");
      return cycle_->report_->Failed(failure);
    }
    void ValuesRefused(size_t row) override { cycle_->refused_[row] = true; }
    bool LinkLost(const Status& failure) override {
      return cycle_->report_->LinkLost(failure) && cycle_->report_->Noted(failure);
    }
    void Sending() override { cycle_->report_->Working(); }

   private:
    Cycle* cycle_;
  };

  // The caller of every row of `tasks` from `callers`' end on.
  void ParseCallers(Recordset& tasks, std::vector<std::string>* callers);

  // Holds the current task's new values; true when it gets a customer's name.
  // A value that cannot be held (its column is missing) is a failure, and
  // `held` false; the others are still written. A name longer than its
  // column is cut to it; a caller value or time that does not fit leaves the
  // call as it is, row `row` refused.
  bool Edit(Recordset& tasks, const std::string& caller, size_t row, bool* held);

  Connection& db_;
  CycleReport* report_;
  NameFinder* finder_;
  std::vector<bool> refused_;  // by row: the table refuses the call's values
};

void Cycle::Run() {
  CycleResult& result = report_->result();
  Recordset tasks;
  tasks.SetTable("Tasks");
  // The caller and the time written come from these: a call the POS
  // changed meanwhile is not completed with what it held before.
  tasks.GuardWith({"Name", "State", "StateLog", "CustomData", "StartDate"});
  result.query = finder_->ReadCalls(&tasks);
  if (!result.query.ok()) {
    report_->Denied(result.query, "SELECT", "Tasks");
    report_->Noted(result.query);
  }
  // Every caller value is known before any is looked up, so that callers
  // can be looked up together and each only once.
  std::vector<std::string> callers;
  callers.reserve(tasks.RecordCount());
  ParseCallers(tasks, &callers);
  if (!report_->connection_lost()) finder_->Find(callers);
  if (!report_->connection_lost() && finder_->ReadNamedAgain(&tasks)) {
    const size_t first = callers.size();
    ParseCallers(tasks, &callers);
    finder_->FindChanged(callers, first);
  }
  tasks.MoveFirst();
  Counter counter(this);
  TaskWriter writer(&db_, &tasks, &counter);
  std::vector<bool> left(tasks.RecordCount(), false);  // held its values: nothing to write
  refused_.assign(tasks.RecordCount(), false);
  for (size_t row = 0; !tasks.Eof() && !report_->connection_lost(); tasks.MoveNext(), ++row) {
    ++result.counts.tasks_seen;
    if (report_->listener()) report_->listener()->TaskStarted(tasks);
    bool held = true;
    const bool named = Edit(tasks, callers[row], row, &held);
    if (!tasks.HasChanges()) {
      tasks.CancelUpdate();
      ++result.counts.unchanged;
      left[row] = held;
      continue;
    }
    writer.Write(named);
  }
  writer.Finish();
  finder_->CallsDone(tasks, callers, left, refused_);
  tasks.Close();
}

void Cycle::ParseCallers(Recordset& tasks, std::vector<std::string>* callers) {
  for (size_t row = callers->size(); row < tasks.RecordCount(); ++row) {
    tasks.MoveTo(row);
    const std::string& custom_data = tasks.Field("CustomData").text();
    if (report_->listener()) report_->listener()->CallRead(custom_data);
    callers->push_back(Trim(ParseJSON(custom_data, "V")));
  }
}

bool Cycle::Edit(Recordset& tasks, const std::string& caller, size_t row, bool* held) {
  const auto limit = [&](const char* column) {
    const int index = tasks.ColumnIndex(column);
    return index < 0 ? 0 : tasks.TextLimit(static_cast<size_t>(index));
  };
  const auto hold = [&](const char* column, Value value) {
    Status s = tasks.Set(column, std::move(value));
    if (!s.ok()) {
      report_->Failed(s);
      *held = false;
    }
    return s.ok();
  };
  Value time = TimeOfDay(tasks.Field("StartDate"));
  if (!FitsColumn(caller, limit("State")) ||
      (!time.is_null() && !FitsColumn(time.text(), limit("StateLog")))) {
    report_->Failed(Status::Usage("complete call",
                                  "its caller value or time is longer than column State or "
                                  "StateLog allows; the call is left as it is"));
    refused_[row] = true;
    *held = false;
    return false;
  }
  hold("State", Value(caller));
  hold("StateLog", std::move(time));
  const FoundName* found = finder_->Answer(caller);
  if (!found || !*found) return false;
  if (HasName(*found)) return hold("Name", Value(CutToColumn((*found)->text(), limit("Name"))));
  // A customer whose name is null gives the call that null name, and the
  // call is done, where the column allows null; where it does not, the
  // call's name stays empty.
  bool allows_null = false;
  if (!(*found)->is_null()) return false;
  if (Status s = db_.AllowsNull("Tasks", "Name", &allows_null); !s.ok()) {
    report_->Failed(s);
    return false;
  }
  return allows_null && hold("Name", Value());
}

}  // namespace

CycleResult RunCycle(Connection& db, CycleListener* listener, CycleMemory* memory,
                     const CallerMatch& match) {
  const uint64_t statements_before = db.statements_sent();
  const uint64_t rows_before = db.rows_fetched();
  CycleReport report(db, listener);
  std::unique_ptr<NameFinder> finder;
  if (memory)
    finder = std::make_unique<RememberingSearch>(db, &report, memory, match);
  else
    finder = std::make_unique<PlainLookup>(db, &report, match);
  Cycle(db, &report, finder.get()).Run();
  CycleResult result = report.result();
  result.counts.statements = db.statements_sent() - statements_before;
  result.counts.rows_read = db.rows_fetched() - rows_before;
  return result;
}
