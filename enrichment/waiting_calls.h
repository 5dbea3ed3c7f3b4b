// What the agent keeps of the calls that wait for a name from one cycle to
// the next: for each call a cycle left as it was (it held its values, and no
// customer matched its caller), its key, the server's hash of its row and
// its caller. A RowFollower keeps them in step with Tasks, so that a cycle
// reads whole only the calls that are new or changed since, and the calls
// it left stand still at the cost of a few short rows. Where the server
// does not hash (an embedded database, a table without one integer key, a
// refusal), every cycle reads every waiting call whole.
#ifndef ENRICHMENT_WAITING_CALLS_H_
#define ENRICHMENT_WAITING_CALLS_H_

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/connection.h"
#include "database/recordset.h"
#include "database/row_follower.h"
#include "utilities/status.h"

class WaitingCalls {
 public:
  WaitingCalls() : WaitingCalls(RowFollower::Shape()) {}
  explicit WaitingCalls(RowFollower::Shape shape) : shape_(shape) {}

  // Opens `tasks` on the waiting calls this cycle is to read whole: every
  // one, or only those that are new or changed since the calls kept were
  // left, in which case the kept ones are not read (and `tasks` may stay
  // closed). The kept calls that are read again or gone are kept no more.
  Status Read(Connection& db, Recordset* tasks);
  // The keys of the kept calls whose caller is one of `callers`, kept no
  // more: their callers are to be searched again, or now have a name.
  std::vector<int64_t> Release(const std::unordered_set<const std::string*>& callers);
  // Adds to `tasks` the waiting calls with `keys`, as Read reads them.
  Status ReadMore(Connection& db, const std::vector<int64_t>& keys, Recordset* tasks);

  // Keeps the current row of `tasks`, left as it was with `caller` (null
  // when it has none), which must outlive its keeping.
  void Keep(const Recordset& tasks, const std::string* caller);
  // Ends a cycle's keeping: the calls kept are followed from the next.
  void Settle();
  // Every caller of a kept call.
  std::unordered_set<const std::string*> Callers() const;
  size_t size() const { return kept_.size(); }

  // Every cycle reads every waiting call whole, as a single cycle would.
  void ReadWholeEachTime() { read_whole_ = true; }
  // Keeps nothing, as at start; how the server hashes is kept.
  void Forget();
  size_t MemoryUsage() const;

 private:
  struct Call {
    int64_t key;
    uint64_t print;
    const std::string* caller;  // kGone once the call is kept no more
  };
  class Prints;
  Status Follow(Connection& db, Recordset* tasks);
  Status ReadAll(Connection& db, Recordset* tasks);
  void Drop(const std::vector<int64_t>& keys);
  const Call* Find(int64_t key) const;

  RowFollower::Shape shape_;
  RowFollower follower_{FollowedTable(), shape_};  // made for the server at the first Read
  bool read_whole_ = false;
  bool unservable_ = false;  // no one integer key: read whole
  bool hashed_ = false;      // this cycle's rows carry their hash
  std::vector<Call> kept_;   // by key; what the follower compares
  std::vector<Call> added_;  // kept this cycle, joining kept_ when it settles
};

#endif  // ENRICHMENT_WAITING_CALLS_H_
