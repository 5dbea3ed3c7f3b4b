// What the cycles on one connection carry from one to the next, and the
// search that uses it: the copy of the customers, the callers no customer
// matched, so that later cycles need not search every customer for them
// again, and the calls left waiting, so that later cycles need not read
// them again.
#ifndef ENRICHMENT_CYCLE_MEMORY_H_
#define ENRICHMENT_CYCLE_MEMORY_H_

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "customers/customer_copy.h"
#include "enrichment/name_finder.h"
#include "enrichment/search_plan.h"
#include "enrichment/waiting_calls.h"

class CycleMemory {
 public:
  // For a run of one cycle: everything is read whole, without the server's
  // row hashes that only a later cycle would compare.
  void ReadWholeEachTime();
  // Back to knowing nothing, as at start or after the link was lost.
  void Forget();

  // The calls this cycle is to complete: those not kept waiting unchanged.
  Status ReadCalls(Connection& db, Recordset* tasks) { return waiting_.Read(db, tasks); }
  // Adds the kept calls with `keys` to `tasks`; they are kept no more.
  Status ReadMore(Connection& db, const std::vector<int64_t>& keys, Recordset* tasks) {
    return waiting_.ReadMore(db, keys, tasks);
  }
  bool HoldsWaitingCalls() const { return waiting_.size() > 0; }
  // No call waits and no caller is wanted: no caller needs remembering.
  void ForgetCallers() { unmatched_.clear(); }
  size_t waiting_calls() const { return waiting_.size(); }

  // Brings the copy of the customers up to date; `changes` receives the
  // customers added or changed since. On failure what was known of the
  // callers is distrusted.
  Status FollowCustomers(Connection& db, CustomerCopy::Changes* changes);
  // Adds to `wanted` (their set `seen`) the callers of the calls kept
  // waiting, when customers changed: a changed one may match them.
  void AddKeptCallers(const CustomerCopy::Changes& changes, std::vector<std::string>* wanted,
                      std::unordered_set<std::string>* seen) const;
  // What the search plan needs to know of the memory.
  SearchPlanInput PlanInput(const CustomerCopy::Changes& changes) const;
  CustomerKey CustomerKeyOf(int64_t key) const { return customers_.Key(key); }
  size_t customer_count() const { return customers_.size(); }
  size_t CustomersMemoryUsage() const { return customers_.MemoryUsage(); }

  // Remembers the callers of `wanted` that no customer matched, by `names`.
  // Returns the keys of the kept calls whose remembered caller now has a
  // name; those whose caller was left without an answer (its search failed)
  // are released to be read as new. When customers changed, only the
  // callers just searched and those of the calls still kept stay
  // remembered: the others were not searched again.
  std::vector<int64_t> Remember(const std::vector<std::string>& wanted, const FoundNames& names,
                                bool customers_changed);

  // Keeps the calls that held their values and whose caller no customer
  // matches: the next cycles read them only when they change, or when a
  // changed customer matches their caller. A call whose values the table
  // refuses is kept too, whatever its caller: it is tried again only once it
  // changes.
  void KeepWaiting(Recordset& rows, const std::vector<std::string>& callers,
                   const std::vector<bool>& left, const std::vector<bool>& refused);

 private:
  // The callers are not known unmatched any more, nor the calls kept for them.
  void Distrust();

  CustomerCopy customers_;
  // Trusted only while unbroken: the customers were followed before the
  // searches that found these callers unmatched, so a customer that could
  // match one of them now is one that the next Follow reports as changed.
  // The waiting calls point at their callers here.
  std::unordered_set<std::string> unmatched_;
  bool trusted_ = false;
  WaitingCalls waiting_;
};

// The remembering kind: a caller that matched no customer is searched for
// again only among the customers added or changed since, and only the calls
// not kept waiting are read; the names are those of the plain lookup.
class RememberingSearch final : public NameFinder {
 public:
  RememberingSearch(Connection& db, CycleReport* report, CycleMemory* memory,
                    const CallerMatch& match = {})
      : NameFinder(db, report, match), memory_(memory) {}

  Status ReadCalls(Recordset* tasks) override { return memory_->ReadCalls(db_, tasks); }
  void Find(const std::vector<std::string>& callers) override;
  bool ReadNamedAgain(Recordset* tasks) override;
  void CallsDone(Recordset& rows, const std::vector<std::string>& callers,
                 const std::vector<bool>& left, const std::vector<bool>& refused) override;

 private:
  // Sends one statement of the plan; `changed` are the customers added or
  // changed since the last cycle.
  void Search(const SearchStatement& statement, const CustomerCopy::Changes& changed);

  // A full search that found nobody may have read past a customer another
  // program holds, which the copy would never report as changed if it is let
  // go unchanged. When a search reads fewer customers than the copy holds,
  // those callers are left without an answer, as after a failed search: not
  // remembered, and searched again next cycle. One count a cycle, and only
  // then, so that a cycle whose full searches found their customers pays
  // nothing more.
  void LeaveUnansweredWhenReadPast();

  CycleMemory* memory_;
  std::vector<int64_t> named_again_;  // kept calls whose caller now has a name
};

#endif  // ENRICHMENT_CYCLE_MEMORY_H_
