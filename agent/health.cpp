/*
 * Thins a run of failures and successes down to those worth a line. An empty kind_ means healthy:
 * the next failure starts the time and the count, and a success ends both.
 */
#include "agent/health.h"

Health::Say Health::Failed(const std::string& kind, Clock::time_point now) {
  if (kind_.empty()) {
    since_ = now;
    attempts_ = 0;
  }
  ++attempts_;
  // A new kind restarts the hour to the next reminder, but since_ and attempts_ run on.
  if (kind != kind_) {
    kind_ = kind;
    said_ = now;
    return Say::kFirst;
  }
  if (now - said_ >= kReminder) {
    said_ = now;
    return Say::kReminder;
  }
  return Say::kNothing;
}

bool Health::Succeeded(Clock::time_point now, Recovery* recovery) {
  if (kind_.empty()) return false;
  recovery->lasted = now - since_;
  recovery->attempts = attempts_;
  recovery->kind = kind_;
  kind_.clear();
  attempts_ = 0;
  return true;
}

std::string ForPeople(Clock::duration d) {
  // Smaller units are cut, not rounded: 7559 s gives "2 h 5 min".
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s < 60) return std::to_string(s < 0 ? 0 : s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  if (s < 86400) return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
  return std::to_string(s / 86400) + " d " + std::to_string(s % 86400 / 3600) + " h";
}
