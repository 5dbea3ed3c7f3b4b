#include "agent/mutfaknotgonder.h"

#include <utility>

#include "agent/diagnostics.h"
#include "agent/freed_memory.h"
#include "agent/service_notify.h"
#include "config/settings.h"
#include "database/wire_bound.h"
#include "link/password_masking.h"

namespace {

// More rows than a steady cycle's sums ever come to.
constexpr uint64_t kRowsWorthReturningMemory = 5000;

class AgentListener : public CycleListener {
 public:
  AgentListener(AgentEvents* events, std::string* custom_tags)
      : events_(events), custom_tags_(custom_tags) {}
  void CallRead(const std::string& custom_data) override { *custom_tags_ = custom_data; }
  // A long cycle is still a live agent.
  void TaskStarted(const Recordset&) override { FeedWatchdog(); }
  void Working() override { FeedWatchdog(); }
  void StepFailed(const Status& failure) override { events_->StepFailed(failure); }

 private:
  AgentEvents* events_;
  std::string* custom_tags_;
};

}  // namespace

Mutfaknotgonder::Mutfaknotgonder(Options options, StatusOutput output)
    : options_(std::move(options)),
      now_(output.now),
      status_(options_.verbose, options_.once, std::move(output),
              options_.bounds.statement_timeout_seconds) {
  module_.options.odbc_driver = options_.odbc_driver;
  module_.options.bounds = options_.bounds;
  if (options_.once) unmatched_.ReadWholeEachTime();
}

bool Mutfaknotgonder::Connect() {
  unmatched_.Forget();
  turn_.Forget();
  // The POS reads its file in its own encoding; no guess at its text, which
  // holds the password, is sent anywhere.
  if (settings_undecodable_) {
    connect_status_ = settings_refusal_;
    return false;
  }
  connect_status_ = module_.ConnectDatabase();
  KeepSecrets(module_.attempt.password_texts);
  status_.ConnectEnded(module_.attempt, connect_status_);
  if (!connect_status_.IsLoginRefused()) {
    if (connect_status_.ok()) backoff_.Reset();
    return connect_status_.ok();
  }
  // The password may have been changed on the server and in the file: the
  // file is read again at once, and a login it still refuses waits longer.
  watch_.Saw(settings_path_);
  if (ReadSettings()) {
    status_.SettingsChanged(settings_path_, true);
    backoff_.Reset();
  } else {
    backoff_.Refused(now_());
  }
  return false;
}

bool Mutfaknotgonder::ReadSettings() {
  LoadedSettings loaded = LoadSettings(settings_path_);
  // Kept secret before anything of the new text can be said.
  KeepSecrets(PasswordReadings(loaded.connection_text));
  const bool changed = loaded.connection_text != module_.SettingsConnectionText ||
                       loaded.undecodable != settings_undecodable_;
  const bool refusal_changed = loaded.refusal.ToString() != settings_refusal_.ToString();
  module_.SettingsConnectionText = std::move(loaded.connection_text);
  settings_refusal_ = loaded.refusal;
  settings_undecodable_ = loaded.undecodable;
  if (refusal_changed && !settings_refusal_.ok())
    status_.SettingsRefused(settings_refusal_.message());
  module_.ChooseMode();
  module_.options.settings_missing = !watch_.existed();
  return changed;
}

void Mutfaknotgonder::FollowSettings() {
  if (!watch_.Changed(settings_path_)) return;
  watch_.Saw(settings_path_);
  const bool changed = ReadSettings();
  status_.SettingsChanged(settings_path_, changed);
  if (!changed) return;
  backoff_.Reset();
  if (module_.DbConnection.IsOpen()) module_.DbConnection.Close();
}

bool Mutfaknotgonder::WorksThisTick() {
  const WorkTurn::Turn turn = turn_.Take(module_.DbConnection);
  if (!turn.link.ok()) {
    status_.LinkLost(turn.link);
    module_.DbConnection.Close();
    return false;
  }
  status_.RoleChanged(turn.before, turn.now, turn.refusal);
  if (!turn.failure.ok()) status_.WorkLockFailed(turn.failure);
  lock_failed_ = !turn.failure.ok();
  return turn.Works();
}

void Mutfaknotgonder::Load() {
  Load({});
}

void Mutfaknotgonder::Load(const std::function<void()>& started) {
  settings_path_ = options_.settings_path.empty() ? DefaultSettingsPath() : options_.settings_path;
  module_.options.settings_path = settings_path_;
  watch_.Saw(settings_path_);
  ReadSettings();
  if (!settings_undecodable_) status_.SettingsRead(settings_path_, module_.RemoteMode);
  // Said once, rather than bounds and checks the agent does not have.
  static const std::string bounds_missing = WireBoundMissing();
  if (!bounds_missing.empty() && !bounds_missing_said_) {
    bounds_missing_said_ = true;
    status_.CannotStart("bound the link's waits by the wall clock: " + bounds_missing);
  }
  // The watchdog is for a started agent: until READY=1 the service manager
  // bounds the start-up by its own time-out. From then on it hears of every
  // login and statement, so that a slow server costs at most one of their
  // bounds between two feeds, however many statements a cycle sends.
  if (started) {
    started();
    module_.options.alive = FeedWatchdog;
    module_.DbConnection.BeforeEachStatement(FeedWatchdog);
  }
  Connect();
  status_.Started(settings_path_, watch_.existed(), module_.RemoteMode, module_.attempt);
  module_.options.alive = FeedWatchdog;
  module_.DbConnection.BeforeEachStatement(FeedWatchdog);
}

TickResult Mutfaknotgonder::Timer1Tick() {
  TickResult result;
  FollowSettings();
  if (!module_.DbConnection.IsOpen()) {
    if (!backoff_.MayTry(now_())) return result;
    status_.Reconnecting();
    if (!Connect()) return result;
  }
  result.connected = true;
  if (!WorksThisTick()) {
    result.lock_failed = lock_failed_;
    result.waiting = module_.DbConnection.IsOpen() && !lock_failed_;
    result.connected = result.waiting;
    return result;
  }
  AgentListener listener(&status_, &custom_tags_);
  result.cycle = RunCycle(module_.DbConnection, &listener, &unmatched_, options_.match);
  ++cycles_;
  const CycleCounts& c = result.cycle.counts;
  // A steady cycle reads a few short rows; one that read many (the first,
  // over every waiting call) leaves its memory to the system.
  if (c.rows_read > kRowsWorthReturningMemory) ReturnFreedMemory();
  status_.CycleEnded(cycles_, result.cycle);
  // SQL Server answers the driver's cancel of a statement cut by its bound
  // and the session goes on; a server that does not leaves it dead.
  const bool slow_on_live_link =
      result.cycle.query.IsQueryTimeout() && !module_.DbConnection.IsDead();
  if (result.cycle.connection_lost && !slow_on_live_link) module_.DbConnection.Close();
  return result;
}

void Mutfaknotgonder::Unload() {
  module_.DbConnection.Close();
  status_.Closed();
}

int RunOnce(const Options& options) {
  using Once = AgentEvents::Once;
  Mutfaknotgonder agent(options);
  agent.Load();
  Once end = Once::kDone;
  TickResult tick;
  if (agent.settings_undecodable()) {
    end = Once::kSettingsUndecodable;
  } else if (!agent.module().DbConnection.IsOpen()) {
    end = Once::kCannotConnect;
  } else if (tick = agent.Timer1Tick(); tick.lock_failed) {
    end = Once::kLockFailed;
  } else if (tick.waiting) {
    end = Once::kAnotherWorks;
  } else if (!tick.connected) {
    end = Once::kLostBefore;
  } else if (!tick.cycle.query.ok()) {
    end = Once::kQueryFailed;
  } else if (tick.cycle.counts.failures > 0) {
    end = Once::kStepsFailed;
  } else if (tick.cycle.connection_lost) {
    end = Once::kLostDuring;
  }
  agent.status().OnceEnded(end, agent.module().attempt, agent.connect_status(), tick.cycle);
  agent.Unload();
  return end == Once::kDone || end == Once::kAnotherWorks ? 0 : 1;
}
