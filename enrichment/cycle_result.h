// What a cycle tells: as it runs, to a listener, and when it ends, its counts.
#ifndef ENRICHMENT_CYCLE_RESULT_H_
#define ENRICHMENT_CYCLE_RESULT_H_

#include <cstdint>
#include <string>

#include "database/connection.h"
#include "database/recordset.h"
#include "utilities/status.h"

struct CycleCounts {
  uint64_t tasks_seen = 0;  // rows the task query returned
  uint64_t named = 0;       // rows given a customer's name
  uint64_t written = 0;     // rows written back
  uint64_t unchanged = 0;   // rows that already held their values: nothing sent
  uint64_t lookups = 0;     // callers searched for among every customer
  uint64_t narrowed = 0;    // callers searched for only among customers whose digits may hold them
  uint64_t rechecked = 0;   // remembered callers searched for among changed customers only
  uint64_t conflicts = 0;   // write-backs refused because someone else changed the row
  uint64_t locked = 0;      // lookups and write-backs that met a lock held past the bound
  uint64_t failures = 0;    // lookups and write-backs that failed otherwise
  uint64_t searches = 0;    // statements that searched among chosen customers
  uint64_t statements = 0;  // statements sent to the database
  uint64_t rows_read = 0;   // rows fetched from the database
};

// Hears what a cycle does; the agent prints it when asked to be verbose.
class CycleListener {
 public:
  virtual ~CycleListener() = default;
  // A call's CustomData was read; the Windows agent shows the last one.
  virtual void CallRead(const std::string& /*custom_data*/) {}
  // A task row is current and about to be processed.
  virtual void TaskStarted(const Recordset& /*tasks*/) {}
  // The cycle is about to search for a customer: it is still working.
  virtual void Working() {}
  // A step failed and was skipped.
  virtual void StepFailed(const Status& /*failure*/) {}
};

// A right the login lacks, from the first statement refused for want of it:
// the cycle sends nothing more that needs it.
struct MissingRight {
  std::string right;  // "SELECT", "UPDATE"; empty when none was refused
  std::string table;  // "Entities", "Tasks"
  Status refusal;     // the server's own words
};

struct CycleResult {
  Status query;                  // how the task query went; not ok means no row was visited
  bool connection_lost = false;  // the link to the database failed during the cycle
  Status first_failure;          // the first of the failures counted
  MissingRight missing;          // the first right refused, when one was
  CycleCounts counts;

  // Every row visited was completed, or left for a reason that is no fault
  // (another writer's change or lock, or it already held its values).
  bool Complete() const { return query.ok() && !connection_lost && counts.failures == 0; }
};

// One cycle's result as it comes about: each step tells it what failed, and
// it tells the listener.
class CycleReport {
 public:
  CycleReport(Connection& db, CycleListener* listener) : db_(db), listener_(listener) {}

  // Tells of a failure; true when the link is gone and the cycle should stop.
  bool Noted(const Status& s);
  // Counts and tells of a failed step; true when the cycle should stop. A
  // refused value is said without the words that may quote it.
  bool Failed(const Status& failure);
  // Notes `right` on `table` as missing when `s` is a refusal for want of a
  // right; true when it is, and the cycle should stop asking for it.
  bool Denied(const Status& s, const char* right, const char* table);
  // A statement is about to be sent: the cycle is still working.
  void Working() {
    if (listener_) listener_->Working();
  }
  bool LinkLost(const Status& s) const { return db_.LostBy(s); }
  bool connection_lost() const { return result_.connection_lost; }

  CycleListener* listener() const { return listener_; }
  CycleCounts& counts() { return result_.counts; }
  CycleResult& result() { return result_; }

 private:
  Connection& db_;
  CycleListener* listener_;
  CycleResult result_;
};

#endif  // ENRICHMENT_CYCLE_RESULT_H_
