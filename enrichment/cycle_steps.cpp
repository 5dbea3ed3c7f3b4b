#include "enrichment/cycle_steps.h"

#include "enrichment/parse_json.h"
#include "utilities/ascii.h"

namespace {

// `s` without the driver's or server's words when they may quote a row's
// value: a refused value is said by its kind of refusal alone. Whether the
// table refused it or the driver could not send it, only the words told,
// so neither is named.
Status WithoutRowValues(const Status& s) {
  if (!s.IsValueRefused()) return s;
  return Status::Database(s.operation(), s.sqlstate(),
                          "a value of the call was refused (the message, which may quote it, "
                          "is left out)");
}

}  // namespace

void Cycle::ParseCallers(Recordset& tasks, std::string* custom_tags,
                         std::vector<std::string>* callers) {
  for (size_t row = callers->size(); row < tasks.RecordCount(); ++row) {
    tasks.MoveTo(row);
    *custom_tags = tasks.Field("CustomData").text();
    callers->push_back(Trim(ParseJSON(*custom_tags, "V")));
  }
}

bool Cycle::Noted(const Status& s) {
  if (listener_) listener_->StepFailed(s);
  if (LinkLost(s)) result_.connection_lost = true;
  return result_.connection_lost;
}

bool Cycle::Failed(const Status& failure) {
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

bool Cycle::CustomersBusy(const Status& s) {
  if (s.IsLockTimeout()) customers_busy_ = true;
  return customers_busy_;
}

void Cycle::LookUp(const std::string& caller) {
  ++result_.counts.lookups;
  if (listener_) listener_->Working();
  FoundName name;
  if (Status s = lookup_.Find(caller, &name); !s.ok()) {
    Failed(s);
    CustomersBusy(s);
    return;
  }
  if (!name) unfound_.push_back(caller);
  names_[caller] = std::move(name);
}

void Cycle::LookUpEach(const std::vector<std::string>& callers) {
  for (const std::string& caller : callers) {
    if (result_.connection_lost || customers_busy_) return;
    LookUp(caller);
  }
}

void Cycle::SearchFailed(const Status& s, const std::vector<std::string>& callers) {
  if (CustomersBusy(s)) {
    Failed(s);
    return;
  }
  if (!Noted(s)) LookUpEach(callers);
}
