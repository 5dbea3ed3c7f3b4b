#include "agent/schedule.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(ScheduleTest, TicksKeepTheirGridAndNeverQueue) {
  const Clock::time_point t0{};
  const milliseconds period(10000);
  struct Case {
    const char* what;
    int start_ms, end_ms, next_ms;
  } cases[] = {
      {"a short cycle waits for the next grid tick", 10000, 10200, 20000},
      {"a cycle that starts late keeps the grid", 12000, 12100, 20000},
      {"ticks that fell due during a long cycle run once, at once", 10000, 35000, 35000},
      {"the collapsed tick is followed by the grid again", 35000, 35100, 40000},
      {"a cycle ending exactly on a tick", 10000, 20000, 20000},
  };
  for (const Case& c : cases) {
    const auto next =
        NextTick(t0, period, t0 + milliseconds(c.start_ms), t0 + milliseconds(c.end_ms));
    EXPECT_EQ(next, t0 + milliseconds(c.next_ms)) << c.what;
  }
  EXPECT_EQ(FirstTick(t0, period), t0 + period);
}

}  // namespace
