/*
 * Checks which failures and recoveries are reported and how durations are worded. The times are
 * made up, counted from the clock's epoch, so no test waits.
 */
#include "agent/health.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

TEST(HealthTest, AFailureThatLastsIsSaidOnceThenHourlyAndItsEndOnce) {
  Health health;
  const Clock::time_point start{};
  Health::Recovery recovery;
  EXPECT_FALSE(health.Succeeded(start, &recovery));  // healthy: nothing to say
  EXPECT_EQ(health.Failed("connect 28000", start), Health::Say::kFirst);
  int said = 0;
  for (int tick = 1; tick <= 719; ++tick)  // two hours of ten-second ticks
    said += health.Failed("connect 28000", start + seconds(10 * tick)) != Health::Say::kNothing;
  // Tick 360, at 3600 s, brings the reminder and restarts the hour. The next is due at 7200 s,
  // just after the loop's last tick at 7190 s.
  EXPECT_EQ(said, 1);  // the reminder after an hour
  EXPECT_EQ(health.Failed("connect 28000", start + minutes(120)), Health::Say::kReminder);
  ASSERT_TRUE(health.Succeeded(start + minutes(121), &recovery));
  EXPECT_EQ(recovery.lasted, minutes(121));
  // The first failure, 719 ticks and the one at 120 minutes.
  EXPECT_EQ(recovery.attempts, 721u);
  EXPECT_EQ(recovery.kind, "connect 28000");
  EXPECT_FALSE(health.Succeeded(start + minutes(122), &recovery));
}

TEST(HealthTest, AChangeOfKindIsSaidAndTheFailureLastsFromItsFirst) {
  Health health;
  const Clock::time_point start{};
  EXPECT_EQ(health.Failed("link lost", start), Health::Say::kFirst);
  // A new kind is said at once, ten seconds after the last line. The recovery still counts from
  // the lost link: 190 s and three failures.
  EXPECT_EQ(health.Failed("connect 08001", start + seconds(10)), Health::Say::kFirst);
  EXPECT_EQ(health.Failed("connect 08001", start + seconds(20)), Health::Say::kNothing);
  Health::Recovery recovery;
  ASSERT_TRUE(health.Succeeded(start + seconds(190), &recovery));
  EXPECT_EQ(recovery.lasted, seconds(190));
  EXPECT_EQ(recovery.attempts, 3u);
  // A new failure after the recovery is said again.
  EXPECT_EQ(health.Failed("connect 08001", start + seconds(200)), Health::Say::kFirst);
}

TEST(ForPeopleTest, ReadsAsAPersonWouldSayIt) {
  EXPECT_EQ(ForPeople(seconds(45)), "45 s");
  EXPECT_EQ(ForPeople(seconds(190)), "3 min 10 s");
  // 7500 s: from an hour up the seconds are dropped, and from a day up the minutes.
  EXPECT_EQ(ForPeople(minutes(125)), "2 h 5 min");
  EXPECT_EQ(ForPeople(std::chrono::hours(50)), "2 d 2 h");
}

}  // namespace
