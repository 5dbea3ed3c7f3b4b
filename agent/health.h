// Which of a long run's failures and recoveries are worth a line in the
// system's log: the first failure of a kind, a change of kind, the return to
// health, and a reminder every hour while the failure lasts. Pure: the
// caller says what happened and when.
#ifndef AGENT_HEALTH_H_
#define AGENT_HEALTH_H_

#include <cstdint>
#include <string>

#include "agent/schedule.h"

class Health {
 public:
  static constexpr Clock::duration kReminder = std::chrono::hours(1);

  enum class Say { kNothing, kFirst, kReminder };
  // A failure of `kind` (a reason's class, such as "connect 28000") at `now`.
  Say Failed(const std::string& kind, Clock::time_point now);

  struct Recovery {
    Clock::duration lasted{};
    uint64_t attempts = 0;  // failures counted since the first
    std::string kind;       // of the last failure
  };
  // A success at `now`; true with `recovery` set when it ends a failure.
  bool Succeeded(Clock::time_point now, Recovery* recovery);

  bool failing() const { return !kind_.empty(); }
  // How long the current failure has lasted, and its failures so far.
  Clock::duration Lasted(Clock::time_point now) const { return now - since_; }
  uint64_t attempts() const { return attempts_; }

 private:
  std::string kind_;  // empty while healthy
  Clock::time_point since_, said_;
  uint64_t attempts_ = 0;
};

// "3 min 10 s", "2 h 5 min", "45 s": a duration as a person reads it.
std::string ForPeople(Clock::duration d);

#endif  // AGENT_HEALTH_H_
