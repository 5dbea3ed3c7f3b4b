#include "customers/customer_digits.h"

#include <algorithm>

namespace {

constexpr size_t kRuns = 10000;

// The run of four digits at `p` as a number below kRuns.
size_t RunAt(const char* p) {
  return (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
}

uint64_t Digest(const std::string& digits) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : digits) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return h ^ digits.size();
}

}  // namespace

uint32_t CustomerDigits::SlotOf(int64_t key) const {
  const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  const auto it = std::lower_bound(entries_.begin(), end, key,
                                   [](const Entry& e, int64_t k) { return e.key < k; });
  if (it != end && it->key == key) return static_cast<uint32_t>(it - entries_.begin());
  const auto added = added_.find(key);
  return added == added_.end() ? kNone : added->second;
}

const CustomerDigits::Entry* CustomerDigits::Live(int64_t key) const {
  const uint32_t slot = SlotOf(key);
  return slot != kNone && entries_[slot].live ? &entries_[slot] : nullptr;
}

void CustomerDigits::Set(int64_t key, uint64_t print, const std::string& digits) {
  const bool unkept =
      digits.size() > kMostDigits || text_.size() + digits.size() > kMostDigitsInAll;
  const uint32_t offset = static_cast<uint32_t>(text_.size());
  if (!unkept) text_ += digits;
  const Entry fresh{key,  print, offset, unkept ? 0 : static_cast<uint32_t>(digits.size()),
                    true, false, unkept, Digest(digits)};
  uint32_t slot = SlotOf(key);
  if (slot == kNone) {
    slot = static_cast<uint32_t>(entries_.size());
    entries_.push_back(fresh);
    added_.emplace(key, slot);
    ++live_;
  } else {
    if (!entries_[slot].live) ++live_;
    if (entries_[slot].live && entries_[slot].unkept) --unkept_;
    entries_[slot] = fresh;
  }
  if (unkept) ++unkept_;
  unindexed_.push_back(slot);
}

void CustomerDigits::Remove(int64_t key) {
  const uint32_t slot = SlotOf(key);
  if (slot == kNone || !entries_[slot].live) return;
  entries_[slot].live = false;
  if (entries_[slot].unkept) --unkept_;
  --live_;
  ++removed_;
}

void CustomerDigits::Clear() {
  *this = CustomerDigits();
}

bool CustomerDigits::Print(int64_t key, uint64_t* print) const {
  const Entry* e = Live(key);
  if (!e) return false;
  *print = e->print;
  return true;
}

std::string CustomerDigits::DigitsOf(int64_t key) const {
  const Entry* e = Live(key);
  return e ? text_.substr(e->offset, e->length) : "";
}

bool CustomerDigits::Unchanged(int64_t key, const std::string& digits) const {
  const Entry* e = Live(key);
  return e && e->digest == Digest(digits);
}

bool CustomerDigits::Holds(const Entry& e, const std::string& digits) const {
  if (e.live && e.unkept) return true;
  if (!e.live || e.length < digits.size()) return false;
  const char* begin = text_.data() + e.offset;
  return std::search(begin, begin + e.length, digits.begin(), digits.end()) != begin + e.length;
}

bool CustomerDigits::MayHold(int64_t key, const std::string& digits) const {
  const Entry* e = Live(key);
  return e && Holds(*e, digits);
}

std::vector<int64_t> CustomerDigits::Candidates(const std::string& digits) const {
  std::vector<int64_t> keys;
  if (digits.size() < kRun || starts_.empty()) {
    for (const Entry& e : entries_)
      if (Holds(e, digits)) keys.push_back(e.key);
    return keys;
  }
  // Any customer that holds the digits holds each of their runs: the rarest
  // run gives the fewest to look at.
  size_t best = RunAt(digits.data());
  for (size_t i = 1; i + kRun <= digits.size(); ++i) {
    const size_t run = RunAt(digits.data() + i);
    if (starts_[run + 1] - starts_[run] < starts_[best + 1] - starts_[best]) best = run;
  }
  for (uint32_t p = starts_[best]; p < starts_[best + 1]; ++p) {
    const Entry& e = entries_[postings_[p]];
    if (e.indexed && Holds(e, digits)) keys.push_back(e.key);
  }
  for (uint32_t slot : unindexed_) {
    const Entry& e = entries_[slot];
    // A slot changed twice is listed twice; its entry counts once.
    if (!e.indexed && Holds(e, digits) && std::find(keys.begin(), keys.end(), e.key) == keys.end())
      keys.push_back(e.key);
  }
  // Those whose digits were not kept hold no run, and may hold any caller.
  if (unkept_ > 0)
    for (const Entry& e : entries_)
      if (e.live && e.unkept && e.indexed) keys.push_back(e.key);
  return keys;
}

size_t CustomerDigits::Headroom() const {
  return std::max<size_t>(1024, live_ / 8);
}

void CustomerDigits::Settle() {
  if (unindexed_.size() + removed_ > Headroom() || starts_.empty()) Rebuild();
}

void CustomerDigits::Rebuild() {
  // Only live entries are kept, in key order, their digits packed afresh,
  // with room for the changes until the next rebuild, so that none of them
  // doubles a buffer.
  const size_t room = Headroom() + 1;
  std::vector<Entry> entries;
  entries.reserve(live_ + room);
  size_t length = 0;
  for (const Entry& e : entries_) {
    if (!e.live) continue;
    entries.push_back(e);
    length += e.length;
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  std::string text;
  text.reserve(length + room * (length / std::max<size_t>(1, entries.size()) + 1));
  for (Entry& e : entries) {
    const uint32_t offset = static_cast<uint32_t>(text.size());
    text.append(text_, e.offset, e.length);
    e.offset = offset;
    e.indexed = true;
  }
  entries_.swap(entries);
  text_.swap(text);
  sorted_ = entries_.size();
  added_ = {};  // its buckets too
  unindexed_.clear();
  unindexed_.shrink_to_fit();
  removed_ = 0;

  // Two passes: count each run's slots, then place them. A slot holding a run
  // twice is listed once.
  std::vector<uint32_t> last(kRuns, UINT32_MAX);
  starts_.assign(kRuns + 1, 0);
  const auto each_run = [&](auto visit) {
    for (uint32_t slot = 0; slot < entries_.size(); ++slot) {
      const Entry& e = entries_[slot];
      const char* d = text_.data() + e.offset;
      for (uint32_t i = 0; i + kRun <= e.length; ++i) {
        const size_t run = RunAt(d + i);
        if (last[run] == slot) continue;
        last[run] = slot;
        visit(run, slot);
      }
    }
  };
  each_run([&](size_t run, uint32_t) { ++starts_[run + 1]; });
  for (size_t r = 0; r < kRuns; ++r) starts_[r + 1] += starts_[r];
  postings_.assign(starts_[kRuns], 0);
  std::vector<uint32_t> next(starts_.begin(), starts_.end() - 1);
  std::fill(last.begin(), last.end(), UINT32_MAX);
  each_run([&](size_t run, uint32_t slot) { postings_[next[run]++] = slot; });
}

size_t CustomerDigits::MemoryUsage() const {
  return entries_.capacity() * sizeof(Entry) + text_.capacity() +
         added_.size() * (sizeof(void*) * 2 + sizeof(int64_t) + sizeof(uint32_t)) +
         added_.bucket_count() * sizeof(void*) +
         (starts_.capacity() + postings_.capacity() + unindexed_.capacity()) * sizeof(uint32_t);
}
