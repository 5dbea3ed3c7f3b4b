// The folded digits of every customer's CustomData, by integer key, with an
// index of the four-digit runs they hold: which customers may hold a
// caller's digits is then found without a pass over every customer.
#ifndef CUSTOMERS_CUSTOMER_DIGITS_H_
#define CUSTOMERS_CUSTOMER_DIGITS_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CustomerDigits {
 public:
  // Records customer `key` with `digits` (ASCII digits) and the fingerprint
  // `print` of its row, adding the customer when new.
  void Set(int64_t key, uint64_t print, const std::string& digits);
  void Remove(int64_t key);
  void Clear();

  // The fingerprint recorded for `key`; false when the customer is unknown.
  bool Print(int64_t key, uint64_t* print) const;
  size_t size() const { return live_; }

  // Every customer whose digits contain `digits` (ASCII digits, not empty),
  // in no particular order.
  std::vector<int64_t> Candidates(const std::string& digits) const;
  // The digits recorded for `key`; empty when the customer is unknown or
  // its digits were not kept.
  std::string DigitsOf(int64_t key) const;
  // True when customer `key` is known with exactly `digits`, kept or not.
  bool Unchanged(int64_t key, const std::string& digits) const;
  // True when customer `key` is known and its digits contain `digits`.
  bool MayHold(int64_t key, const std::string& digits) const;

  // Calls `visit(key, print)` for every customer.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Entry& e : entries_)
      if (e.live) visit(e.key, e.print);
  }

  // Rebuilds the run index once enough customers changed since it was built
  // that looking at them one by one costs more; call after a batch of changes.
  void Settle();

  // Bytes held, roughly.
  size_t MemoryUsage() const;

 private:
  static constexpr int kRun = 4;  // digits per indexed run: 10 000 lists
  // What the copy keeps is bounded by the agent, not by what the server
  // sends: a customer with more digits than a record of numbers and an
  // address ever has, or one past what all may keep, keeps none, and is
  // taken to hold every caller, so that the server's search decides for it.
  static constexpr size_t kMostDigits = 1024;
  static constexpr size_t kMostDigitsInAll = 32u << 20;
  struct Entry {
    int64_t key;
    uint64_t print;
    uint32_t offset, length;  // of the digits in text_
    bool live;                // false once removed
    bool indexed;             // its digits are those the run index was built from
    bool unkept;              // its digits were too many to keep: it may hold any
    uint64_t digest;          // of all its digits, kept or not
  };
  static constexpr uint32_t kNone = UINT32_MAX;
  // The slot of `key`, live or removed; kNone when it never had one.
  uint32_t SlotOf(int64_t key) const;
  // The live entry of `key`, or null.
  const Entry* Live(int64_t key) const;
  bool Holds(const Entry& e, const std::string& digits) const;
  // How many changes the run index may fall behind by before it is rebuilt.
  size_t Headroom() const;
  void Rebuild();

  // Slots below `sorted_` are in key order and found by bisection; a key
  // added since the last rebuild is found through `added_`.
  std::vector<Entry> entries_;
  size_t sorted_ = 0;
  std::unordered_map<int64_t, uint32_t> added_;
  size_t live_ = 0;
  std::string text_;  // every entry's digits, end to end
  // The run index: slots holding run r are postings_[starts_[r] .. starts_[r + 1]).
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> postings_;
  std::vector<uint32_t> unindexed_;  // slots added or changed since the index was built
  size_t removed_ = 0;               // entries removed since then
  size_t unkept_ = 0;                // live entries whose digits were not kept
};

#endif  // CUSTOMERS_CUSTOMER_DIGITS_H_
