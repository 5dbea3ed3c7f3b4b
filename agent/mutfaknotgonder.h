// The agent "window": its start-up sequence, what one tick of its timer does
// and its shut-down, the same on every platform. The platform file owns the
// event loop that calls them.
#ifndef AGENT_MUTFAKNOTGONDER_H_
#define AGENT_MUTFAKNOTGONDER_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "agent/login_backoff.h"
#include "agent/options.h"
#include "agent/settings_watch.h"
#include "agent/status_printer.h"
#include "enrichment/cycle.h"
#include "link/baglanmodul.h"
#include "link/work_turn.h"

// Timer1's interval: a constant of the product.
constexpr std::chrono::milliseconds kTimer1Interval{10000};

struct TickResult {
  bool connected = false;    // a connection was open for the cycle
  bool waiting = false;      // another agent works on the database: no cycle ran
  bool lock_failed = false;  // the server answered the work lock with a failure: no cycle ran
  CycleResult cycle;
};

class Mutfaknotgonder {
 public:
  // `output`: where what it says goes.
  explicit Mutfaknotgonder(Options options, StatusOutput output = StatusOutput());

  // Start-up: reads the settings file, chooses the mode, opens the
  // connection. A failing step is skipped; the agent runs regardless.
  void Load();
  // The same, `started` told once the settings are read and before the first
  // connection, which a silent server or resolver may hold up to its bound:
  // from then on the agent feeds the watchdog.
  void Load(const std::function<void()>& started);

  // One tick: reads the settings file again when it changed, opens the
  // connection again if it is not open (one attempt, unless the server
  // refused the last login too recently), then, unless another agent works
  // on the database, runs one cycle. A
  // cycle that loses the link closes the connection, so that the next tick
  // opens it afresh; one whose task query was cut by its bound keeps it
  // when the driver does not know it dead.
  TickResult Timer1Tick();

  // Shut-down: closes the connection, ignoring failure.
  void Unload();

  // Why the last connection attempt failed (ok when it did not).
  const Status& connect_status() const { return connect_status_; }
  // Why the settings file was not read although it exists; ok otherwise.
  const Status& settings_refusal() const { return settings_refusal_; }
  // Whether the settings file's text is not known (its encoding, or bytes
  // invalid in it): the agent then never connects.
  bool settings_undecodable() const { return settings_undecodable_; }
  const std::string& CustomTags() const { return custom_tags_; }
  baglanmodul::Module& module() { return module_; }
  // What the agent says of itself, and tells the service manager.
  StatusPrinter& status() { return status_; }

 private:
  bool Connect();
  // Reads the settings file into the module; true when its connection text
  // or its readability changed.
  bool ReadSettings();
  // Reads the settings file again when it changed, and says so; new
  // connection text closes the connection, so that it takes effect now.
  void FollowSettings();
  // Whether this agent works this tick, saying when that changes.
  bool WorksThisTick();

  Options options_;
  std::function<Clock::time_point()> now_;
  StatusPrinter status_;
  std::string settings_path_;
  SettingsWatch watch_;
  LoginBackoff backoff_;
  baglanmodul::Module module_;
  WorkTurn turn_;             // learned on the open connection; forgotten with it
  bool lock_failed_ = false;  // this tick's work lock answered with a failure
  std::string custom_tags_;
  CycleMemory unmatched_;  // learned on the open connection; forgotten with it
  Status connect_status_;
  Status settings_refusal_;
  bool settings_undecodable_ = false;
  bool bounds_missing_said_ = false;  // the line that the bounds are missing
  uint64_t cycles_ = 0;
};

// Runs the agent until it is told to stop; the platform's own file says how
// it waits and what stops it. Returns the process's exit code.
int RunAgent(const Options& options, std::chrono::milliseconds period = kTimer1Interval);

// The program's arguments as UTF-8, without the program's name.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Start-up, one cycle and shut-down: 0 when the connection opened and every
// call the cycle visited was completed or left for a reason that is no fault
// (another writer's change, or nothing to change); 1 otherwise, with one
// line on standard error saying why.
int RunOnce(const Options& options);

#endif  // AGENT_MUTFAKNOTGONDER_H_
