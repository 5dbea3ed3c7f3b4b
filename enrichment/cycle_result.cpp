#include "enrichment/cycle_result.h"

namespace {

// `s` without the driver's or server's words when they may quote a row's
// value: a refused value is said by its kind of refusal alone. Whether the
// table refused it or the driver could not send it, only the words told,
// so neither is named.
Status WithoutRowValues(const Status& s) {
  if (!s.IsValueRefused()) return s;
  return s.Saying("a value of the call was refused (the message, which may quote it, is left out)");
}

}  // namespace

bool CycleReport::Noted(const Status& s) {
  if (listener_) listener_->StepFailed(s);
  if (LinkLost(s)) result_.connection_lost = true;
  return result_.connection_lost;
}

bool CycleReport::Failed(const Status& failure) {
  const Status s = WithoutRowValues(failure);
  if (s.IsConflict()) {
    ++result_.counts.conflicts;
  } else if (s.IsLockTimeout()) {
    ++result_.counts.locked;
  } else {
    if (result_.counts.failures++ == 0) result_.first_failure = s;
  }
  return Noted(s);
}

bool CycleReport::Denied(const Status& s, const char* right, const char* table) {
  if (!s.IsPermissionDenied()) return false;
  if (result_.missing.right.empty()) result_.missing = {right, table, s};
  return true;
}
