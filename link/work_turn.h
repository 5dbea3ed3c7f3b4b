// One agent per database works; the others wait. The lock is the server's
// own and belongs to the connection, so the server releases it when the
// agent ends, is killed or loses its link: nothing else needs to run, no
// lease or table of the agent's own, and it works across machines.
#ifndef LINK_WORK_TURN_H_
#define LINK_WORK_TURN_H_

#include "database/connection.h"
#include "database/status.h"

// Whether this agent is the one that works on its database: the one owner
// of the work lock's answer and of the role it gives.
class WorkTurn {
 public:
  // What this agent does beside the other agents of its database.
  enum class Role {
    kUnknown,  // not asked yet on this connection
    kWorking,  // it holds the database's work lock
    kWaiting,  // another agent holds it
    kAlone,    // the server cannot hold one: it works as if alone
  };

  // How one tick's turn went.
  struct Turn {
    Status link;  // not ok: the link failed while asking
    Role before = Role::kUnknown;
    Role now = Role::kUnknown;
    Status refusal;  // why the server would not hold a lock, when kAlone
    bool Works() const { return link.ok() && now != Role::kWaiting; }
  };

  // Settles this tick's role on `db`: an agent that holds the lock keeps it;
  // another asks for it without waiting. A server that refuses the call
  // leaves the agent working alone, with the refusal saying why. An embedded
  // database cannot hold the lock: agents on one file are not coordinated.
  Turn Take(Connection& db);

  // A new connection holds no lock: the next Take asks afresh.
  void Forget();

 private:
  Role role_ = Role::kUnknown;
  Status refusal_;
};

#endif  // LINK_WORK_TURN_H_
