// One agent per database works; the others wait. The lock is the server's
// own and belongs to the connection, so the server releases it when the
// agent ends, is killed or loses its link: nothing else needs to run, no
// lease or table of the agent's own, and it works across machines.
#ifndef LINK_WORK_LOCK_H_
#define LINK_WORK_LOCK_H_

#include "database/connection.h"
#include "database/status.h"

// Whether the server of `dialect` can hold the lock: SQL Server
// (sp_getapplock) and PostgreSQL (advisory locks). An embedded database
// cannot: agents on one file are not coordinated.
bool CanHoldWorkLock(Dialect dialect);

// Asks for the database's work lock without waiting; `granted` says whether
// this connection holds it now. Asking again while holding it is harmless.
// Fails when the server refuses the call (an old server, a missing permission)
// or the link fails.
Status TryWorkLock(Connection& db, bool* granted);

#endif  // LINK_WORK_LOCK_H_
