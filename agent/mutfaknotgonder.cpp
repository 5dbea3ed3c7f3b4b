#include "agent/mutfaknotgonder.h"

#include <utility>

#include "agent/diagnostics.h"
#include "agent/freed_memory.h"
#include "agent/service_notify.h"
#include "config/settings.h"
#include "database/password_masking.h"

const char kAnotherAgentWorks[] = "another agent works on this database; waiting";

namespace {

// More rows than a steady cycle's sums ever come to.
constexpr uint64_t kRowsWorthReturningMemory = 5000;

class AgentListener : public CycleListener {
 public:
  // A long cycle is still a live agent.
  void TaskStarted(const Recordset&) override { FeedWatchdog(); }
  void Working() override { FeedWatchdog(); }
  void StepFailed(const Status& failure) override {
    if (failure.IsLockTimeout() || failure.IsConflict())
      Diagnose((failure.IsLockTimeout() ? "row busy, left for a later cycle: "
                                        : "row changed by someone else, left as it is: ") +
               failure.ToString());
    else
      DiagnoseFailure("step skipped: " + failure.ToString());
  }
};

}  // namespace

Mutfaknotgonder::Mutfaknotgonder(Options options) : options_(std::move(options)) {
  module_.OdbcDriver = options_.odbc_driver;
  module_.Bounds = options_.bounds;
  if (options_.once) unmatched_.ReadWholeEachTime();
}

bool Mutfaknotgonder::Connect() {
  unmatched_.Forget();
  connect_status_ = module_.ConnectDatabase();
  KeepSecrets(module_.PasswordTexts);
  Diagnose("connection string: " + module_.DisplayConnectionString);
  if (!module_.DriverChoice.empty()) Diagnose("driver: " + module_.DriverChoice);
  if (!module_.LinkProtection.empty()) Diagnose("link: " + module_.LinkProtection);
  if (!module_.LocalModeNote.empty()) Diagnose("local mode: " + module_.LocalModeNote);
  if (!connect_status_.ok()) {
    DiagnoseFailure("cannot connect: " + connect_status_.Reason());
    return false;
  }
  Diagnose("connected to " + module_.DbConnection.dbms_name());
  return true;
}

bool Mutfaknotgonder::TakeTurn() {
  using baglanmodul::Role;
  const Role before = module_.AgentRole;
  if (Status s = module_.TakeTurn(); !s.ok()) {
    DiagnoseFailure("connection lost while asking for the database: " + s.ToString());
    module_.DbConnection.Close();
    return false;
  }
  const Role now = module_.AgentRole;
  if (now == Role::kWaiting) {
    if (before != Role::kWaiting) Diagnose(kAnotherAgentWorks);
    return false;
  }
  if (now != before && now == Role::kWorking)
    Diagnose(before == Role::kWaiting
                 ? "the other agent stopped: this agent works on this database now"
                 : "this agent works on this database; others wait");
  if (now != before && now == Role::kAlone)
    Diagnose(module_.CoordinationRefusal.ok()
                 ? "agents on this database are not coordinated (an embedded database)"
                 : "the server cannot coordinate agents, so this one works as if alone: " +
                       module_.CoordinationRefusal.ToString());
  return true;
}

void Mutfaknotgonder::Load() {
  const std::string path =
      options_.settings_path.empty() ? DefaultSettingsPath() : options_.settings_path;
  settings_refusal_.clear();
  module_.SettingsConnectionText = LoadSettings(path, &settings_refusal_);
  KeepSecrets(PasswordReadings(module_.SettingsConnectionText));
  if (!settings_refusal_.empty()) DiagnoseFailure(settings_refusal_);
  module_.ChooseMode();
  Diagnose(std::string(module_.RemoteMode ? "server" : "local") + " mode, settings from " + path);
  Connect();
}

TickResult Mutfaknotgonder::Timer1Tick() {
  TickResult result;
  if (!module_.DbConnection.IsOpen()) {
    Diagnose("opening the connection again");
    if (!Connect()) return result;
  }
  result.connected = true;
  if (!TakeTurn()) {
    result.waiting = module_.DbConnection.IsOpen();
    result.connected = result.waiting;
    return result;
  }
  AgentListener listener;
  result.cycle = RunCycle(module_.DbConnection, &custom_tags_, &listener, &unmatched_);
  ++cycles_;
  const CycleCounts& c = result.cycle.counts;
  // A steady cycle reads a few short rows; one that read many (the first,
  // over every waiting call) leaves its memory to the system.
  if (c.rows_read > kRowsWorthReturningMemory) ReturnFreedMemory();
  if (!result.cycle.query.ok())
    DiagnoseFailure("task query failed: " + result.cycle.query.ToString());
  Diagnose("cycle " + std::to_string(cycles_) + ": " + Summary(c));
  if (result.cycle.connection_lost) {
    DiagnoseFailure("connection lost; it will be opened again at the next tick");
    module_.DbConnection.Close();
  }
  return result;
}

std::string Summary(const CycleCounts& c) {
  return std::to_string(c.tasks_seen) + " seen, " + std::to_string(c.named) + " named, " +
         std::to_string(c.written) + " written, " + std::to_string(c.unchanged) + " unchanged, " +
         std::to_string(c.lookups) + " lookups, " + std::to_string(c.narrowed) + " narrowed, " +
         std::to_string(c.rechecked) + " rechecked, " + std::to_string(c.searches) + " searches, " +
         std::to_string(c.conflicts) + " conflicts, " + std::to_string(c.locked) + " locked, " +
         std::to_string(c.failures) + " failures, " + std::to_string(c.statements) +
         " statements, " + std::to_string(c.rows_read) + " rows read";
}

void Mutfaknotgonder::Unload() {
  module_.DbConnection.Close();
  Diagnose("connection closed");
}

int RunOnce(const Options& options) {
  Mutfaknotgonder agent(options);
  agent.Load();
  int code = 0;
  if (!agent.settings_refusal().empty()) ReportFailure(agent.settings_refusal());
  if (!agent.module().DbConnection.IsOpen()) {
    ReportFailure("cannot connect to " + agent.module().DisplayConnectionString + ": " +
                  agent.connect_status().Reason());
    code = 1;
  } else if (const TickResult tick = agent.Timer1Tick(); tick.waiting) {
    Report(std::string(kAnotherAgentWorks) + "; nothing done");
  } else {
    const CycleResult& cycle = tick.cycle;
    if (!tick.connected) {
      ReportFailure("the connection was lost before the cycle");
      code = 1;
    } else if (!cycle.query.ok()) {
      ReportFailure("the task query failed: " + cycle.query.ToString());
      code = 1;
    } else if (cycle.counts.failures > 0) {
      ReportFailure(std::to_string(cycle.counts.failures) + " failures among " +
                    std::to_string(cycle.counts.tasks_seen) +
                    " calls; the first: " + cycle.first_failure.ToString());
      code = 1;
    } else if (cycle.connection_lost) {
      ReportFailure("the connection was lost during the cycle");
      code = 1;
    }
  }
  agent.Unload();
  return code;
}
