#include "agent/login_backoff.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The logins a till tries in `span` against a server that refuses each, its
// ticks every 10 s.
int RefusedLogins(Clock::duration span) {
  LoginBackoff backoff;
  const Clock::time_point start{};
  int tried = 0;
  for (Clock::time_point t = start; t < start + span; t += seconds(10)) {
    if (!backoff.MayTry(t)) continue;
    ++tried;
    backoff.Refused(t);
  }
  return tried;
}

TEST(LoginBackoffTest, RefusedLoginsAreTriedAgainLessAndLessOften) {
  EXPECT_EQ(RefusedLogins(seconds(10)), 1);
  EXPECT_EQ(RefusedLogins(seconds(30)), 2);   // at 0 and 10 s
  EXPECT_EQ(RefusedLogins(minutes(10)), 6);   // 0, 10, 30, 70, 150, 310 s
  EXPECT_EQ(RefusedLogins(minutes(70)), 18);  // then every 5 min
}

TEST(LoginBackoffTest, ALoginThatWentThroughOrNewSettingsAreTriedAtOnce) {
  LoginBackoff backoff;
  const Clock::time_point t{};
  backoff.Refused(t);
  backoff.Refused(t + seconds(10));
  EXPECT_FALSE(backoff.MayTry(t + seconds(20)));
  backoff.Reset();
  EXPECT_TRUE(backoff.MayTry(t + seconds(20)));
  backoff.Refused(t + seconds(20));  // the wait starts over
  EXPECT_TRUE(backoff.MayTry(t + seconds(30)));
}

}  // namespace
