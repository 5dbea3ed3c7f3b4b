/*
 * Searches customers one caller at a time and keeps the answers in one map, which Answer reads. A
 * failed search stores nothing; a lock timeout or denied read also sets a flag. The loops ask
 * MaySearch before each search, so that flag or a lost connection stops further ones.
 */
#include "enrichment/name_finder.h"

#include <unordered_set>

#include "enrichment/task_query.h"

std::vector<std::string> Wanted(const std::vector<std::string>& callers,
                                std::unordered_set<std::string>* seen) {
  std::vector<std::string> wanted;
  std::unordered_set<std::string> own;
  // Duplicates are dropped through the set, so one is needed even when none is passed.
  if (!seen) seen = &own;
  for (const std::string& caller : callers)
    if (!caller.empty() && seen->insert(caller).second) wanted.push_back(caller);
  return wanted;
}

void NameFinder::FindChanged(const std::vector<std::string>& callers, size_t first) {
  for (size_t row = first; row < callers.size(); ++row) {
    const std::string& caller = callers[row];
    if (!caller.empty() && !names_.count(caller) && MaySearch()) LookUp(caller);
  }
}

const FoundName* NameFinder::Answer(const std::string& caller) const {
  auto found = names_.find(caller);
  return found == names_.end() ? nullptr : &found->second;
}

void NameFinder::LookUp(const std::string& caller) {
  ++report_->counts().lookups;
  report_->Working();
  FoundName name;
  if (Status s = lookup_.Find(caller, &name); !s.ok()) {
    report_->Failed(s);
    CustomersBusy(s);
    return;
  }
  // A caller without a match is stored too, so Answer returns non-null for it and FindChanged
  // skips it.
  if (!name) unfound_.push_back(caller);
  names_[caller] = std::move(name);
}

void NameFinder::LookUpEach(const std::vector<std::string>& callers) {
  for (const std::string& caller : callers) {
    if (!MaySearch()) return;
    LookUp(caller);
  }
}

bool NameFinder::CustomersBusy(const Status& s) {
  // Once set, the flag stays, so later errors of other kinds return true too.
  if (s.IsLockTimeout() || report_->Denied(s, "SELECT", "Entities")) customers_busy_ = true;
  return customers_busy_;
}

void NameFinder::SearchFailed(const Status& s, const std::vector<std::string>& callers) {
  if (CustomersBusy(s)) {
    report_->Failed(s);
    return;
  }
  if (!report_->Noted(s)) LookUpEach(callers);
}

Status PlainLookup::ReadCalls(Recordset* tasks) {
  return tasks->Open(db_, TaskQuery(db_.dialect()));
}
