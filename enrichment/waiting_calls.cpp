#include "enrichment/waiting_calls.h"

#include <algorithm>

#include "enrichment/task_query.h"

namespace {

constexpr size_t kKeysPerStatement = 600;

// The caller of a call kept no more, until the cycle settles.
const std::string kGone;

}  // namespace

// The kept calls' hashes, as the follower compares them.
class WaitingCalls::Prints : public RowPrints {
 public:
  explicit Prints(const WaitingCalls& calls) : calls_(calls) {}
  bool Print(int64_t key, uint64_t* print) const override {
    const Call* call = calls_.Find(key);
    if (!call) return false;
    *print = call->print;
    return true;
  }
  void ForEachPrint(const std::function<void(int64_t, uint64_t)>& visit) const override {
    for (const Call& call : calls_.kept_)
      if (call.caller != &kGone) visit(call.key, call.print);
  }

 private:
  const WaitingCalls& calls_;
};

const WaitingCalls::Call* WaitingCalls::Find(int64_t key) const {
  auto it = std::lower_bound(kept_.begin(), kept_.end(), key,
                             [](const Call& call, int64_t k) { return call.key < k; });
  if (it == kept_.end() || it->key != key || it->caller == &kGone) return nullptr;
  return &*it;
}

void WaitingCalls::Drop(const std::vector<int64_t>& keys) {
  for (int64_t key : keys) {
    auto it = std::lower_bound(kept_.begin(), kept_.end(), key,
                               [](const Call& call, int64_t k) { return call.key < k; });
    if (it != kept_.end() && it->key == key) it->caller = &kGone;
  }
}

Status WaitingCalls::Read(Connection& db, Recordset* tasks) {
  hashed_ = false;
  if (!read_whole_ && !unservable_ && !follower_.described()) {
    follower_.Reset(WaitingCallRows(db.dialect()));
    if (Status s = follower_.Describe(db); !s.ok()) {
      if (!s.IsUsage()) return s;
      unservable_ = true;
    }
  }
  if (follower_.HashAgainWhenDue(std::chrono::steady_clock::now())) {
    kept_.clear();
    added_.clear();
  }
  if (read_whole_ || unservable_ || !follower_.hashes())
    return tasks->Open(db, TaskQuery(db.dialect()));
  Status s = Follow(db, tasks);
  while (!s.ok() && follower_.Refused(s, db)) {
    // Hashed another way from now on, or not at all: every call is read
    // whole once more, and none is kept from before.
    tasks->Close();
    kept_.clear();
    added_.clear();
    if (!follower_.hashes()) return tasks->Open(db, TaskQuery(db.dialect()));
    s = ReadAll(db, tasks);
  }
  return s;
}

// Asks the follower which calls are new or changed and reads them.
Status WaitingCalls::Follow(Connection& db, Recordset* tasks) {
  if (!follower_.spanned()) return ReadAll(db, tasks);
  std::vector<int64_t> stale, gone;
  bool all = false;
  if (Status s = follower_.Follow(db, Prints(*this), &stale, &gone, &all); !s.ok()) return s;
  if (all) return ReadAll(db, tasks);
  Drop(gone);
  Drop(stale);
  hashed_ = true;
  return ReadMore(db, stale, tasks);
}

// Reads every waiting call whole, with its hash; learns the keys' type and span.
Status WaitingCalls::ReadAll(Connection& db, Recordset* tasks) {
  kept_.clear();
  added_.clear();
  std::vector<Param> params;
  const std::string sql = "select *, " + follower_.RowHash(db.dialect()) + " as " + kRowHashColumn +
                          " from " + WaitingCallRows(db.dialect()).from +
                          follower_.Where({}, 0, 0, &params);
  if (Status s = tasks->Open(db, sql, params); !s.ok()) return s;
  const int key = tasks->ColumnIndex(follower_.key_name());
  bool keys_ok = key >= 0 && IsIntegerType(tasks->ColumnType(key));
  int64_t low = INT64_MAX, high = INT64_MIN;
  for (tasks->MoveFirst(); keys_ok && !tasks->Eof(); tasks->MoveNext()) {
    int64_t k;
    keys_ok = ParseInteger(tasks->FieldAt(key), &k);
    low = std::min(low, k);
    high = std::max(high, k);
  }
  tasks->MoveFirst();
  if (!keys_ok) {
    // Read whole from now on; this cycle's calls are done all the same.
    unservable_ = true;
    return Status::Ok();
  }
  follower_.SetKeyType(tasks->ColumnType(key));
  follower_.Spanned(low, high);
  hashed_ = true;
  return Status::Ok();
}

Status WaitingCalls::ReadMore(Connection& db, const std::vector<int64_t>& keys, Recordset* tasks) {
  for (size_t first = 0; first < keys.size(); first += kKeysPerStatement) {
    std::vector<Param> params;
    const std::string sql =
        "select *, " + follower_.RowHash(db.dialect()) + " as " + kRowHashColumn + " from " +
        WaitingCallRows(db.dialect()).from +
        follower_.Where(keys, first, std::min(first + kKeysPerStatement, keys.size()), &params);
    if (Status s = tasks->Append(db, sql, params); !s.ok()) return s;
  }
  return Status::Ok();
}

std::vector<int64_t> WaitingCalls::Release(const std::unordered_set<const std::string*>& callers) {
  std::vector<int64_t> keys;
  if (callers.empty()) return keys;
  for (Call& call : kept_) {
    if (call.caller == &kGone || !call.caller || !callers.count(call.caller)) continue;
    keys.push_back(call.key);
    call.caller = &kGone;
  }
  return keys;
}

void WaitingCalls::Keep(const Recordset& tasks, const std::string* caller) {
  if (!hashed_) return;
  int64_t key, hash;
  if (!ParseInteger(tasks.Field(follower_.key_name()), &key)) return;
  // A call the server did not hash (too long for it) is read again each cycle.
  const Value& print = tasks.Field(kRowHashColumn);
  if (print.is_null())
    hash = static_cast<int64_t>(kUnhashed);
  else if (!ParseInteger(print, &hash))
    return;
  added_.push_back({key, static_cast<uint64_t>(hash), caller});
}

void WaitingCalls::Settle() {
  kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                             [](const Call& call) { return call.caller == &kGone; }),
              kept_.end());
  if (added_.empty()) return;
  const auto by_key = [](const Call& a, const Call& b) { return a.key < b.key; };
  std::stable_sort(added_.begin(), added_.end(), by_key);
  std::vector<Call> merged;
  merged.reserve(kept_.size() + added_.size());
  // A call kept twice counts as last kept.
  size_t i = 0, j = 0;
  while (i < kept_.size() || j < added_.size()) {
    if (j == added_.size() || (i < kept_.size() && kept_[i].key < added_[j].key)) {
      merged.push_back(kept_[i++]);
      continue;
    }
    if (i < kept_.size() && kept_[i].key == added_[j].key) ++i;
    while (j + 1 < added_.size() && added_[j + 1].key == added_[j].key) ++j;
    merged.push_back(added_[j++]);
  }
  kept_ = std::move(merged);
  added_.clear();
  added_.shrink_to_fit();
}

std::unordered_set<const std::string*> WaitingCalls::Callers() const {
  std::unordered_set<const std::string*> callers;
  for (const Call& call : kept_)
    if (call.caller && call.caller != &kGone) callers.insert(call.caller);
  return callers;
}

void WaitingCalls::Forget() {
  follower_.Clear();
  kept_.clear();
  kept_.shrink_to_fit();
  added_.clear();
  hashed_ = false;
  unservable_ = false;
}

size_t WaitingCalls::MemoryUsage() const {
  return sizeof(*this) + (kept_.capacity() + added_.capacity()) * sizeof(Call);
}
