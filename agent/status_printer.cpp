#include "agent/status_printer.h"

#include <utility>

#include "utilities/outside_text.h"

namespace {

using Role = WorkTurn::Role;

// Said, and told the service manager, while another agent works.
const char kAnotherAgentWorks[] = "another agent works on this database; waiting";

// The counts a cycle line shows, each named once: singular, plural.
struct Counter {
  uint64_t CycleCounts::*count;
  const char* one;
  const char* many;
};
const Counter kCounters[] = {
    {&CycleCounts::tasks_seen, "call", "calls"},
    {&CycleCounts::named, "named", "named"},
    {&CycleCounts::written, "written", "written"},
    {&CycleCounts::unchanged, "unchanged", "unchanged"},
    {&CycleCounts::lookups, "searched among every customer", "searched among every customer"},
    {&CycleCounts::narrowed, "told apart by its digits", "told apart by their digits"},
    {&CycleCounts::rechecked, "rechecked among changed customers",
     "rechecked among changed customers"},
    {&CycleCounts::searches, "search among chosen customers", "searches among chosen customers"},
    {&CycleCounts::conflicts, "changed by someone else", "changed by someone else"},
    {&CycleCounts::locked, "busy", "busy"},
    {&CycleCounts::failures, "failure", "failures"},
};

std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Why a connection was not opened.
std::string CannotConnect(const Status& result) {
  return (result.IsLoginRefused() ? "the server refused the login (its user or password): " : "") +
         result.Reason();
}

// A statement cut by its bound: by the driver (HYT00), or by a PostgreSQL
// server that the driver asked to bound it (57014, query_canceled).
bool CutByItsBound(const Status& s) {
  return s.IsQueryTimeout() || s.kind() == Status::Kind::kCancelled;
}

// A right the login lacks: what to grant, what waits for it, and the
// server's own words.
std::string MissingRightLine(const MissingRight& m) {
  const bool read = m.right == "SELECT";
  std::string line = "the login may not " + std::string(read ? "read " : "update ") + m.table +
                     " (" + m.right + " permission denied): grant it " + m.right + " on " + m.table;
  if (m.table == "Entities")
    line += "; until then calls get their caller but no name";
  else
    line += read ? "; until then no call is read" : "; until then no call is completed";
  return line + " (" + m.refusal.Reason() + ")";
}

// The same failure: a step's failure that was the task query's or the link's.
bool Same(const Status& a, const Status& b) {
  return a.kind() == b.kind() && a.ToString() == b.ToString();
}

}  // namespace

std::string CycleWords(const CycleCounts& c) {
  std::string words;
  for (const Counter& counter : kCounters)
    if (const uint64_t n = c.*counter.count; n > 0)
      words += (words.empty() ? "" : ", ") + Count(n, counter.one, counter.many);
  if (words.empty()) words = "nothing new";
  return words + "; " + Count(c.statements, "statement", "statements") + ", " +
         Count(c.rows_read, "row read", "rows read");
}

bool QuietCycle(const CycleResult& r) {
  const CycleCounts& c = r.counts;
  return r.Complete() && c.written == 0 && c.conflicts == 0 && c.locked == 0 && c.lookups == 0 &&
         c.searches == 0;
}

void StatusPrinter::Verbose(Priority priority, const std::string& line) {
  if (verbose_) out_.line(priority, line);
}

void StatusPrinter::Always(SystemEvent event, const std::string& line) {
  if (once_) return Verbose(Priority::kInfo, line);
  out_.line(Priority::kInfo, line);
  out_.system_log(event, Priority::kInfo, line);
}

void StatusPrinter::Failed(Health* track, const std::string& kind, SystemEvent event,
                           Priority priority, const std::string& line) {
  const Clock::time_point now = out_.now();
  const Health::Say say = track->Failed(kind, now);
  if (once_) return;  // the run's last line says it
  if (say == Health::Say::kNothing) return Verbose(priority, line);
  const std::string said = say == Health::Say::kFirst
                               ? line
                               : "still failing after " + ForPeople(track->Lasted(now)) + ", " +
                                     std::to_string(track->attempts()) + " attempts: " + line;
  out_.line(priority, said);
  out_.system_log(event, priority, said);
}

void StatusPrinter::Recovered(Health* track) {
  Health::Recovery recovery;
  if (!track->Succeeded(out_.now(), &recovery) || once_) return;
  SystemEvent event = SystemEvent::kConnectedAgain;
  std::string what = "connected again";
  if (track == &work_ && recovery.kind.rfind("task query", 0) == 0) {
    event = SystemEvent::kTaskQueryAgain;
    what = "the task query works again";
  } else if (track == &work_) {
    event = SystemEvent::kCallsCompleteAgain;
    what = "calls are completed again";
  }
  const std::string line = what + " after " + ForPeople(recovery.lasted) + ", " +
                           std::to_string(recovery.attempts) + " failed " +
                           (recovery.attempts == 1 ? "attempt" : "attempts");
  out_.line(Priority::kInfo, line);
  out_.system_log(event, Priority::kInfo, line);
}

void StatusPrinter::SettingsRead(const std::string& path, bool remote) {
  Verbose(Priority::kInfo,
          std::string(remote ? "server" : "local") + " mode, settings from " + path);
}

void StatusPrinter::SettingsRefused(const std::string& why) {
  // Read once at start: said whether verbose or not, unless a run of one
  // cycle says it at its end.
  if (once_) {
    settings_refused_ = why;
    return;
  }
  out_.line(Priority::kError, why);
  out_.system_log(SystemEvent::kSettingsRefused, Priority::kError, why);
}

void StatusPrinter::SettingsChanged(const std::string& path, bool connection) {
  Always(SystemEvent::kSettingsChanged,
         "the settings file " + Outside(path) + " changed and was read again" +
             (connection ? ": the agent connects with its new connection string"
                         : "; its connection string is the same"));
}

void StatusPrinter::Started(const std::string& path, bool found, bool remote,
                            const baglanmodul::LinkAttempt& how) {
  std::string line = std::string("started in ") + (remote ? "server" : "local") + " mode";
  if (!how.database.empty()) line += ", database " + how.database;
  if (!how.server.empty()) line += " on " + how.server;
  line += found ? "; settings from " + Outside(path)
                : "; there is no settings file at " + Outside(path);
  Always(SystemEvent::kStarted, line);
}

void StatusPrinter::Reconnecting() {
  Verbose(Priority::kInfo, "opening the connection again");
}

void StatusPrinter::ConnectEnded(const baglanmodul::LinkAttempt& how, const Status& result) {
  Verbose(Priority::kInfo, "connection string: " + how.display_connection_string);
  if (!how.driver_choice.empty()) Verbose(Priority::kInfo, "driver: " + how.driver_choice);
  if (!how.protection.empty()) Verbose(Priority::kInfo, "link: " + how.protection);
  if (!how.local_mode_note.empty()) Verbose(Priority::kInfo, "local mode: " + how.local_mode_note);
  if (!result.ok()) {
    service_status_ = "not connected: " + result.Reason();
    Failed(&connection_, "connect " + result.sqlstate(), SystemEvent::kCannotConnect,
           Priority::kError, "cannot connect: " + CannotConnect(result));
    return;
  }
  // Back only once a cycle has kept the link: see CycleEnded.
  Verbose(Priority::kInfo, "connected to " + how.dbms_name);
}

void StatusPrinter::LinkLost(const Status& why) {
  link_failure_ = why;
  service_status_ = "connection lost: " + why.Reason();
  Failed(&connection_, "link lost", SystemEvent::kLinkLost, Priority::kWarning,
         "connection lost while asking which agent works on the database: " + why.ToString());
}

void StatusPrinter::RoleChanged(Role /*before*/, Role now, const Status& refusal) {
  // The server answered: a waiting agent's link is back, though no cycle runs.
  if (now == Role::kWaiting) {
    service_status_ = kAnotherAgentWorks;
    Recovered(&connection_);
  }
  // Said once per change, whatever links came and went between.
  if (now == role_said_) return;
  const Role said = role_said_;
  role_said_ = now;
  if (now == Role::kWaiting) Always(SystemEvent::kRoleChanged, kAnotherAgentWorks);
  if (now == Role::kWorking)
    Always(SystemEvent::kRoleChanged,
           said == Role::kWaiting ? "the other agent stopped: this agent works on this database now"
                                  : "this agent works on this database; others wait");
  if (now == Role::kAlone)
    Always(SystemEvent::kRoleChanged,
           refusal.ok() ? "agents on this database are not coordinated (an embedded database)"
                        : "the server cannot coordinate agents, so this one works as if alone: " +
                              refusal.ToString());
}

void StatusPrinter::WorkLockFailed(const Status& why) {
  lock_failure_ = why;
  service_status_ = "cannot ask which agent works: " + why.Reason();
  Failed(&work_, "work lock", SystemEvent::kTaskQueryFailed, Priority::kError,
         "cannot ask which agent works on this database, so this one waits for the next tick: " +
             why.ToString());
}

std::string StatusPrinter::SlowQuery() const {
  return "the task query takes longer than " + std::to_string(statement_bound_seconds_) +
         " s, the bound of a statement";
}

void StatusPrinter::WorkEnded(const CycleResult& result) {
  if (const MissingRight& m = result.missing; !m.right.empty())
    Failed(&work_, (result.query.ok() ? "no " : "task query: no ") + m.right + " on " + m.table,
           result.query.ok() ? SystemEvent::kCallsIncomplete : SystemEvent::kTaskQueryFailed,
           Priority::kError, MissingRightLine(m));
  else if (CutByItsBound(result.query))
    Failed(&work_, "task query slow", SystemEvent::kTaskQueryFailed, Priority::kError, SlowQuery());
  else if (!result.query.ok())
    Failed(&work_, "task query " + result.query.sqlstate(), SystemEvent::kTaskQueryFailed,
           Priority::kError, "task query failed: " + result.query.ToString());
  else if (result.counts.failures > 0)
    Failed(&work_, "calls " + result.first_failure.sqlstate(), SystemEvent::kCallsIncomplete,
           Priority::kError,
           std::to_string(result.counts.failures) + " failures among " +
               std::to_string(result.counts.tasks_seen) +
               " calls; the first: " + result.first_failure.ToString());
  else
    Recovered(&work_);
}

void StatusPrinter::CycleEnded(uint64_t number, const CycleResult& result) {
  const std::string line = "cycle " + std::to_string(number) + ": " + CycleWords(result.counts);
  service_status_ = line;
  // A task query cut by its bound is slow, whatever became of the link: the
  // server may have dropped it for the driver's cancel, or kept it.
  const bool lost = result.connection_lost && !CutByItsBound(result.query);
  // The failure the cycle ended on is said once, below, as the task query's
  // or the link's; any other as a skipped step.
  Status ended_by = std::move(held_step_);
  held_step_ = Status::Ok();
  if (!result.query.ok() && Same(ended_by, result.query)) ended_by = Status::Ok();
  if (lost) {
    link_failure_ = ended_by.ok() ? result.query : ended_by;
    ended_by = Status::Ok();
  }
  if (!ended_by.ok()) Verbose(Priority::kError, "step skipped: " + ended_by.ToString());
  if (!result.connection_lost) Recovered(&connection_);
  if (!lost) WorkEnded(result);
  // A quiet hour is one line: the first quiet cycle after others, then one
  // an hour while it stays quiet.
  if (!QuietCycle(result)) {
    quiet_since_ = 0;
    Verbose(Priority::kInfo, line);
  } else if (quiet_since_ == 0 || out_.now() - quiet_said_ >= Health::kReminder) {
    Verbose(Priority::kInfo,
            quiet_since_ == 0
                ? line + " (cycles that find nothing to do are not shown until one does)"
                : "cycles " + std::to_string(quiet_since_) + " to " + std::to_string(number) +
                      ": nothing new");
    if (quiet_since_ == 0) quiet_since_ = number;
    quiet_said_ = out_.now();
  }
  if (lost)
    Failed(&connection_, "link lost", SystemEvent::kLinkLost, Priority::kWarning,
           "connection lost" + (link_failure_.ok() ? "" : ": " + link_failure_.ToString()) +
               "; it will be opened again at the next tick");
}

void StatusPrinter::SayHeldStep() {
  if (!held_step_.ok()) Verbose(Priority::kError, "step skipped: " + held_step_.ToString());
  held_step_ = Status::Ok();
}

void StatusPrinter::StepFailed(const Status& failure) {
  SayHeldStep();
  if (failure.IsLockTimeout())
    Verbose(Priority::kInfo, "row busy, left for a later cycle: " + failure.ToString());
  else if (failure.IsConflict())
    Verbose(Priority::kInfo, "row changed by someone else, left as it is: " + failure.ToString());
  else
    held_step_ = failure;
}

void StatusPrinter::Stopping() {
  Verbose(Priority::kInfo, "stopping");
}

void StatusPrinter::Closed() {
  Verbose(Priority::kInfo, "connection closed");
}

void StatusPrinter::CannotStart(const std::string& what) {
  out_.line(Priority::kError, "cannot " + what);
}

void StatusPrinter::OnceEnded(Once end, const baglanmodul::LinkAttempt& how, const Status& connect,
                              const CycleResult& cycle) {
  if (!settings_refused_.empty()) out_.line(Priority::kError, settings_refused_);
  const std::string why = link_failure_.ok() ? "" : ": " + link_failure_.ToString();
  if ((end == Once::kQueryFailed || end == Once::kStepsFailed) && !cycle.missing.right.empty())
    return out_.line(Priority::kError, MissingRightLine(cycle.missing));
  switch (end) {
    case Once::kDone:
      return;
    case Once::kAnotherWorks:
      return out_.line(Priority::kInfo, std::string(kAnotherAgentWorks) + "; nothing done");
    case Once::kLockFailed:
      return out_.line(Priority::kError, "cannot ask which agent works on this database: " +
                                             lock_failure_.ToString());
    case Once::kSettingsUndecodable:
      return;  // said above
    case Once::kCannotConnect:
      return out_.line(Priority::kError, "cannot connect to " + how.display_connection_string +
                                             ": " + CannotConnect(connect));
    case Once::kLostBefore:
      return out_.line(Priority::kError, "the connection was lost before the cycle" + why);
    case Once::kQueryFailed:
      return out_.line(Priority::kError, CutByItsBound(cycle.query)
                                             ? SlowQuery()
                                             : "the task query failed: " + cycle.query.ToString());
    case Once::kStepsFailed:
      return out_.line(Priority::kError,
                       std::to_string(cycle.counts.failures) + " failures among " +
                           std::to_string(cycle.counts.tasks_seen) +
                           " calls; the first: " + cycle.first_failure.ToString() +
                           (cycle.connection_lost ? "; then the connection was lost" + why : ""));
    case Once::kLostDuring:
      return out_.line(Priority::kError, "the connection was lost during the cycle" + why);
  }
}
