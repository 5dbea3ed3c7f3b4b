// One cycle's run: its plain path (enrichment/cycle.cpp), the memory it
// keeps between cycles (enrichment/cycle_memory.cpp) and the steps both take
// (enrichment/cycle_steps.cpp).
#ifndef ENRICHMENT_CYCLE_STEPS_H_
#define ENRICHMENT_CYCLE_STEPS_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "customers/customer_lookup.h"
#include "enrichment/cycle_memory.h"
#include "enrichment/cycle_result.h"
#include "enrichment/search_plan.h"

class Cycle {
 public:
  Cycle(Connection& db, CycleListener* listener, CycleMemory* memory)
      : db_(db), listener_(listener), memory_(memory), lookup_(db) {}

  CycleResult Run(std::string* custom_tags);

 private:
  class Counter;

  bool LinkLost(const Status& s) const { return db_.LostBy(s); }

  // Holds the current task's new values; true when it gets a customer's name.
  // A value that cannot be held (its column is missing) is a failure, and
  // `held` false; the others are still written. A name longer than its
  // column is cut to it; a caller value or time that does not fit leaves the
  // call as it is, row `row` refused.
  bool Edit(Recordset& tasks, const std::string& caller, size_t row, bool* held);

  // Finds the customer's name for every distinct, non-empty caller value
  // of `callers`, and with the memory, for the callers of the calls kept
  // waiting when customers changed: `named_again` receives the keys of the
  // kept calls whose caller now has a name, to be read again. A caller value
  // of blanks alone is empty here: it would match every customer.
  void FindNames(const std::vector<std::string>& callers, std::vector<int64_t>* named_again);

  // The steps both paths take.

  // The caller of every row of `tasks` from `callers`' end on.
  void ParseCallers(Recordset& tasks, std::string* custom_tags, std::vector<std::string>* callers);

  // Tells of a failure; true when the link is gone and the cycle should stop.
  bool Noted(const Status& s);

  // Counts and tells of a failed step; true when the cycle should stop.
  bool Failed(const Status& failure);

  // A search that waited past the lock bound met customers another program
  // holds; every further search would wait as long, so this cycle searches
  // no more. The calls are written without a name and searched next cycle.
  bool CustomersBusy(const Status& s);

  // Searches every customer for `caller`; a failed search leaves no answer,
  // so the task is written without a name and the caller is not remembered.
  void LookUp(const std::string& caller);

  void LookUpEach(const std::vector<std::string>& callers);

  // A search that failed. Customers another program holds stop this
  // cycle's searches, and a lost link the cycle; otherwise `callers` are
  // searched again the full way, one by one, so one bad value spoils no other.
  void SearchFailed(const Status& s, const std::vector<std::string>& callers);

  // With the memory: `wanted` (their set `seen`) are searched only among the
  // customers that may hold them, and the callers of the calls kept waiting
  // are searched again among the changed customers.
  void FindRememberedNames(std::vector<std::string> wanted, std::unordered_set<std::string> seen,
                           std::vector<int64_t>* named_again);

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

  // Remembers the callers of `wanted` that no customer matched. A remembered
  // caller that now has a name releases its kept calls into `named_again`;
  // one left without an answer (its search failed) releases them to be
  // read as new. When customers changed, only the callers just searched and
  // those of the calls still kept stay remembered: the others were not
  // searched again.
  void Remember(const std::vector<std::string>& wanted, bool customers_changed,
                std::vector<int64_t>* named_again);

  // Adds the waiting calls with `keys`, whose callers a customer now
  // matches, to `tasks`; a caller that changed meanwhile is searched afresh.
  void ReadNamedAgain(const std::vector<int64_t>& keys, Recordset* tasks, std::string* custom_tags,
                      std::vector<std::string>* callers);

  // Keeps the calls that held their values and whose caller no customer
  // matches: the next cycles read them only when they change, or when a
  // changed customer matches their caller.
  // A call whose values the table refuses is kept too, whatever its caller:
  // it is tried again only once it changes.
  void KeepWaiting(Recordset& rows, const std::vector<std::string>& callers,
                   const std::vector<bool>& left);

  Connection& db_;
  CycleListener* listener_;
  CycleMemory* memory_;
  CustomerLookup lookup_;
  bool customers_busy_ = false;
  std::vector<bool> refused_;                         // by row: the table refuses the call's values
  std::unordered_map<std::string, FoundName> names_;  // caller -> its answer, when searched
  std::vector<std::string> unfound_;                  // callers a full search found no customer for
  CycleResult result_;
};

#endif  // ENRICHMENT_CYCLE_STEPS_H_
