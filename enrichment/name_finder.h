// How a cycle finds the customer's name for each of its callers. Two kinds:
// the plain lookup, which searches for every caller among every customer
// each cycle, and the remembering search (enrichment/cycle_memory.h), which
// uses what earlier cycles learned; both give the same names.
#ifndef ENRICHMENT_NAME_FINDER_H_
#define ENRICHMENT_NAME_FINDER_H_

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "customers/customer_lookup.h"
#include "enrichment/cycle_result.h"

// By caller: the name found (a customer with it, or no customer). A caller
// missing was not searched for, or its search failed.
using FoundNames = std::unordered_map<std::string, FoundName>;

class NameFinder {
 public:
  virtual ~NameFinder() = default;

  // Reads the calls this cycle is to complete into `tasks`.
  virtual Status ReadCalls(Recordset* tasks) = 0;

  // Finds the names of `callers` (a call's each; empty for none).
  virtual void Find(const std::vector<std::string>& callers) = 0;

  // Adds to `tasks` the calls kept waiting whose caller a customer now
  // matches; false when there are none, or they could not be read.
  virtual bool ReadNamedAgain(Recordset* /*tasks*/) { return false; }

  // Finds the names of `callers` from `first` on that were not searched for:
  // those of calls read again whose caller changed meanwhile.
  void FindChanged(const std::vector<std::string>& callers, size_t first);

  // Every call of `rows` went its way: `left` held its values already,
  // `refused` holds values the table refuses.
  virtual void CallsDone(Recordset& /*rows*/, const std::vector<std::string>& /*callers*/,
                         const std::vector<bool>& /*left*/, const std::vector<bool>& /*refused*/) {}

  // The answer for `caller`; null when there is none.
  const FoundName* Answer(const std::string& caller) const;

 protected:
  NameFinder(Connection& db, CycleReport* report, const CallerMatch& match)
      : db_(db), report_(report), lookup_(db, match) {}

  // Searches every customer for `caller`; a failed search leaves no answer,
  // so the call is written without a name and the caller is not remembered.
  void LookUp(const std::string& caller);
  void LookUpEach(const std::vector<std::string>& callers);

  // A search that waited past the lock bound met customers another program
  // holds; every further search would wait as long, so this cycle searches
  // no more. The calls are written without a name and searched next cycle.
  // So too when the login may not read the customers: every further search
  // would be refused alike.
  bool CustomersBusy(const Status& s);

  // A search that failed. Customers another program holds, or the login may
  // not read, stop this cycle's searches, and a lost link the cycle;
  // otherwise `callers` are searched again the full way, one by one, so one
  // bad value spoils no other.
  void SearchFailed(const Status& s, const std::vector<std::string>& callers);

  // Whether this cycle may still search.
  bool MaySearch() const { return !report_->connection_lost() && !customers_busy_; }

  Connection& db_;
  CycleReport* report_;
  CustomerLookup lookup_;
  FoundNames names_;
  std::vector<std::string> unfound_;  // callers a full search found no customer for

 private:
  bool customers_busy_ = false;
};

// The distinct, non-empty callers of `callers`, in their order; their set
// in `seen` when given.
std::vector<std::string> Wanted(const std::vector<std::string>& callers,
                                std::unordered_set<std::string>* seen = nullptr);

// The plain kind: every waiting call is read, and every caller searched for
// among every customer.
class PlainLookup final : public NameFinder {
 public:
  PlainLookup(Connection& db, CycleReport* report, const CallerMatch& match = {})
      : NameFinder(db, report, match) {}
  Status ReadCalls(Recordset* tasks) override;
  void Find(const std::vector<std::string>& callers) override { LookUpEach(Wanted(callers)); }
};

#endif  // ENRICHMENT_NAME_FINDER_H_
