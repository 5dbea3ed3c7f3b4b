#include "enrichment/cycle.h"

#include "enrichment/cycle_steps.h"
#include "enrichment/task_writer.h"
#include "enrichment/text.h"

namespace {

// A customer was found and has a name to give. One with a blank name leaves
// the call's name empty, and its caller is searched again at each cycle,
// since the copy of the customers follows no name.
bool HasName(const FoundName& found) {
  return found && !found->is_null() && !found->text().empty();
}

}  // namespace

// How the writer's rows went, into the cycle's counts.
class Cycle::Counter : public TaskWriter::Outcome {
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

CycleResult Cycle::Run(std::string* custom_tags) {
  const uint64_t statements_before = db_.statements_sent();
  const uint64_t rows_before = db_.rows_fetched();
  Recordset tasks;
  tasks.SetTable("Tasks");
  // The caller and the time written come from these: a call the POS
  // changed meanwhile is not completed with what it held before.
  tasks.GuardWith({"Name", "State", "StateLog", "CustomData", "StartDate"});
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

bool Cycle::Edit(Recordset& tasks, const std::string& caller, size_t row, bool* held) {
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
  auto found = names_.find(caller);
  if (found == names_.end() || !found->second) return false;
  if (HasName(found->second))
    return hold("Name", Value(CutToColumn(found->second->text(), limit("Name"))));
  // A customer whose name is null gives the call that null name, and the
  // call is done, where the column allows null; where it does not, the
  // call's name stays empty.
  bool allows_null = false;
  if (!found->second->is_null()) return false;
  if (Status s = db_.AllowsNull("Tasks", "Name", &allows_null); !s.ok()) {
    Failed(s);
    return false;
  }
  return allows_null && hold("Name", Value());
}

void Cycle::FindNames(const std::vector<std::string>& callers, std::vector<int64_t>* named_again) {
  std::vector<std::string> wanted;
  std::unordered_set<std::string> seen;
  for (const std::string& caller : callers)
    if (!caller.empty() && seen.insert(caller).second) wanted.push_back(caller);
  if (!memory_) return LookUpEach(wanted);
  FindRememberedNames(std::move(wanted), std::move(seen), named_again);
}

CycleResult RunCycle(Connection& db, std::string* custom_tags, CycleListener* listener,
                     CycleMemory* memory) {
  Cycle cycle(db, listener, memory);
  return cycle.Run(custom_tags);
}
