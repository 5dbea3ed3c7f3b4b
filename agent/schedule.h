// When Timer1 fires. The timer keeps a fixed grid of ticks from its creation;
// a cycle runs to its end, and ticks that fall due meanwhile are not queued:
// they collapse into one tick handled as soon as the cycle ends.
#ifndef AGENT_SCHEDULE_H_
#define AGENT_SCHEDULE_H_

#include <chrono>

using Clock = std::chrono::steady_clock;

// The first tick of a timer created at `origin`.
inline Clock::time_point FirstTick(Clock::time_point origin, Clock::duration period) {
  return origin + period;
}

// The tick after a cycle that ran from `start` to `end`.
Clock::time_point NextTick(Clock::time_point origin, Clock::duration period,
                           Clock::time_point start, Clock::time_point end);

#endif  // AGENT_SCHEDULE_H_
