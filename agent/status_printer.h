// The one place that words the agent's events, and decides where each goes.
// Without --verbose only what an administrator must know is said: the first
// failure of a kind with its reason, a reminder every hour while it lasts,
// and the return to health. A link is back once a cycle has kept it: one
// lost again before that is the same failure going on. Under systemd these
// reach the journal with their priority, on Windows the Application event
// log. --verbose adds what happens at each step, each failure said once,
// leaving out the cycles that found nothing to do.
#ifndef AGENT_STATUS_PRINTER_H_
#define AGENT_STATUS_PRINTER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "agent/agent_events.h"
#include "agent/diagnostics.h"
#include "agent/health.h"
#include "agent/system_log.h"
#include "database/connection.h"

// Where the printer's lines go, and the clock the health is read by.
struct StatusOutput {
  std::function<void(Priority, const std::string&)> line = WriteLine;
  std::function<void(SystemEvent, Priority, const std::string&)> system_log = ToSystemLog;
  std::function<Clock::time_point()> now = Clock::now;
};

class StatusPrinter : public AgentEvents {
 public:
  using Output = StatusOutput;
  // `once`: a run of one cycle, which ends with one line of its own instead
  // of the failures' lines. `statement_bound_seconds`: what a statement may
  // take, said of a task query cut by it.
  StatusPrinter(bool verbose, bool once, Output output = Output(),
                int statement_bound_seconds = StatementBounds().statement_timeout_seconds)
      : verbose_(verbose),
        once_(once),
        out_(std::move(output)),
        statement_bound_seconds_(statement_bound_seconds) {}

  void SettingsRead(const std::string& path, bool remote) override;
  void SettingsRefused(const std::string& why) override;
  void SettingsChanged(const std::string& path, bool connection) override;
  void Started(const std::string& path, bool found, bool remote,
               const baglanmodul::LinkAttempt& how) override;
  void Reconnecting() override;
  void ConnectEnded(const baglanmodul::LinkAttempt& how, const Status& result) override;
  void LinkLost(const Status& why) override;
  void RoleChanged(WorkTurn::Role before, WorkTurn::Role now, const Status& refusal) override;
  void WorkLockFailed(const Status& why) override;
  void CycleEnded(uint64_t number, const CycleResult& result) override;
  void StepFailed(const Status& failure) override;
  void Stopping() override;
  void Closed() override;
  void CannotStart(const std::string& what) override;
  void OnceEnded(Once end, const baglanmodul::LinkAttempt& how, const Status& connect,
                 const CycleResult& cycle) override;

  // What the service manager is told of the agent now.
  const std::string& ServiceStatus() const { return service_status_; }

 private:
  void Verbose(Priority priority, const std::string& line);
  // A line said whether verbose or not, and recorded in the system's log;
  // a run of one cycle says only its last line.
  void Always(SystemEvent event, const std::string& line);
  // A failure on `track` of `kind`: said when verbose, or when the health
  // says it is worth a line.
  void Failed(Health* track, const std::string& kind, SystemEvent event, Priority priority,
              const std::string& line);
  // How a cycle that kept its link did its work: a failure, or a success.
  void WorkEnded(const CycleResult& result);
  // A success on `track`: its end said, when it ends a failure.
  void Recovered(Health* track);
  // The step failure held back, said as a skipped step.
  void SayHeldStep();
  // A task query cut by the statements' bound, in words.
  std::string SlowQuery() const;

  const bool verbose_, once_;
  Output out_;
  const int statement_bound_seconds_;
  Health connection_;  // reaching the database
  Health work_;        // completing the calls once there
  std::string service_status_ = "starting";
  std::string settings_refused_;  // said at the end of a run of one cycle
  Status lock_failure_;           // likewise
  Status link_failure_;           // likewise: why the link was lost, when known
  // A cycle's last step failure, held until the cycle's end says whether it
  // was the task query's or the link's, which are said there, once.
  Status held_step_;
  uint64_t quiet_since_ = 0;  // the first of the cycles that found nothing to do; 0: none
  Clock::time_point quiet_said_;
  // The role last said, so that a link opened again says only a change.
  WorkTurn::Role role_said_ = WorkTurn::Role::kUnknown;
};

// The counts of a cycle that are not zero, in words ("3 calls, 2 named; 4
// statements, 9 rows read"); "nothing new" when it found nothing to do.
std::string CycleWords(const CycleCounts& counts);

// A cycle that found nothing to do: it wrote, searched and failed nothing.
bool QuietCycle(const CycleResult& result);

#endif  // AGENT_STATUS_PRINTER_H_
