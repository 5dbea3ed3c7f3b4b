// One agent per database works; the others wait. The lock is the server's
// own and belongs to the connection, so the server releases it when the
// agent ends, is killed or loses its link: nothing else needs to run, no
// lease or table of the agent's own, and it works across machines.
#ifndef LINK_WORK_TURN_H_
#define LINK_WORK_TURN_H_

#include <string>

#include "database/connection.h"
#include "utilities/status.h"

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
    // Not ok: the server answered the lock call with a failure (cancelled, a
    // deadlock victim, a call error); the agent does not work this tick and
    // asks again at the next.
    Status failure;
    bool Works() const {
      return link.ok() && failure.ok() && (now == Role::kWorking || now == Role::kAlone);
    }
  };

  // Settles this tick's role on `db`: an agent that holds the lock keeps it
  // while its session still holds it, and asks again when the session does
  // not (a driver that reconnected behind it); another asks for it without
  // waiting. A server that refuses the call leaves the agent working alone,
  // with the refusal saying why. An embedded database cannot hold the lock:
  // agents on one file are not coordinated.
  Turn Take(Connection& db);

  // A new connection holds no lock: the next Take asks afresh.
  void Forget();

 private:
  Role role_ = Role::kUnknown;
  Status refusal_;
};

// What sp_getapplock's answer `value` says: granted (0, or 1 after waiting),
// not granted because another session holds the lock (-1), or a failure
// (-2 cancelled, -3 a deadlock victim, -999 a parameter or call error).
Status ReadApplockAnswer(const std::string& value, bool* granted);

#endif  // LINK_WORK_TURN_H_
