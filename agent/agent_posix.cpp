// The headless agent: a process with no window, whose "window is closed"
// when it receives SIGTERM, SIGINT or SIGHUP.
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "agent/diagnostics.h"
#include "agent/mutfaknotgonder.h"
#include "agent/schedule.h"
#include "agent/service_notify.h"

namespace {

// Waits for a stop signal until `deadline`; true when one came.
bool StopSignalBefore(const sigset_t& stops, Clock::time_point deadline) {
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      // Even when no time is left, a signal that is already pending counts.
      timespec zero{0, 0};
      return sigtimedwait(&stops, nullptr, &zero) > 0;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    const int signal = sigtimedwait(&stops, nullptr, &wait);
    if (signal > 0) return true;
    if (errno != EINTR && errno != EAGAIN) return false;
  }
}

}  // namespace

int RunAgent(const Options& options, std::chrono::milliseconds period) {
  // The stop signals stay pending while a cycle runs and are taken between ticks,
  // so a cycle always runs to its end.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  sigprocmask(SIG_BLOCK, &stops, nullptr);

  const Clock::time_point origin = Clock::now();  // the timer starts with the window
  Mutfaknotgonder agent(options);
  // Started once the settings are read: the first connection may wait on a
  // silent server or resolver up to its bound, as every later one.
  agent.Load([] { NotifyServiceManager("READY=1"); });
  Clock::time_point next = FirstTick(origin, period);
  while (!StopSignalBefore(stops, next)) {
    const Clock::time_point start = Clock::now();
    FeedWatchdog();
    agent.Timer1Tick();
    NotifyServiceManager("STATUS=" + Scrubbed(agent.status().ServiceStatus()));
    FeedWatchdog();
    next = NextTick(origin, period, start, Clock::now());
  }
  NotifyServiceManager("STOPPING=1");
  agent.status().Stopping();
  agent.Unload();
  return 0;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}
