#include "agent/schedule.h"

Clock::time_point NextTick(Clock::time_point origin, Clock::duration period,
                           Clock::time_point start, Clock::time_point end) {
  const auto elapsed = start < origin ? Clock::duration::zero() : start - origin;
  const Clock::time_point following = origin + period * (elapsed / period + 1);
  return following <= end ? end : following;
}
