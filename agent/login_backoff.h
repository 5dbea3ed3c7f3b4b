// How often a login the server refused is tried again: 10 s after the first
// refusal, then twice as long after each, at most 5 min apart. A SQL Server
// whose logins follow a lockout policy locks the POS's own login after a few
// wrong passwords; one every tick would lock it within minutes.
#ifndef AGENT_LOGIN_BACKOFF_H_
#define AGENT_LOGIN_BACKOFF_H_

#include "agent/schedule.h"

class LoginBackoff {
 public:
  static constexpr Clock::duration kFirst = std::chrono::seconds(10);
  static constexpr Clock::duration kLongest = std::chrono::minutes(5);

  // Whether a login may be tried at `now`.
  bool MayTry(Clock::time_point now) const { return !waiting_ || now >= next_; }
  // The server refused a login at `now`.
  void Refused(Clock::time_point now);
  // A login went through, or the settings changed: the next is tried at once.
  void Reset() { waiting_ = false; }

 private:
  bool waiting_ = false;
  Clock::duration wait_{};
  Clock::time_point next_;
};

#endif  // AGENT_LOGIN_BACKOFF_H_
