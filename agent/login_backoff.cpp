/*
 * Doubles the wait after each refusal up to `kLongest`: 10, 20, 40, 80, 160, then 300 s.
 */
#include "agent/login_backoff.h"

#include <algorithm>

void LoginBackoff::Refused(Clock::time_point now) {
  wait_ = waiting_ ? std::min(wait_ * 2, kLongest) : kFirst;
  waiting_ = true;
  next_ = now + wait_;
}
