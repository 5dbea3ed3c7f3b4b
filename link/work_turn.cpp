#include "link/work_turn.h"

#include "database/recordset.h"

namespace {

// The same for every agent of a database. SQL Server's application locks
// are the database's own already; the database's name is in the resource
// all the same, for servers that keep one lock space for all their databases
// (the SQL Server-compatible test server does).
const char kSqlServerLock[] =
    "declare @granted int, @resource nvarchar(255) = N'mutfaknotgonder ' + db_name(); "
    "exec @granted = sp_getapplock @Resource = @resource, @LockMode = 'Exclusive', "
    "@LockOwner = 'Session', @LockTimeout = 0; "
    "select @granted";
// "mutfakno" in ASCII, as a bigint key; advisory locks are each database's own.
const char kPostgresLock[] = "select pg_try_advisory_lock(7887338305479208559)";

// SQL Server (sp_getapplock) and PostgreSQL (advisory locks) can hold the lock.
bool CanHoldWorkLock(Dialect dialect) {
  return dialect == Dialect::kSqlServer || dialect == Dialect::kPostgres;
}

// Asks for the lock without waiting; `granted` says whether this connection
// holds it now. Asking again while holding it is harmless. Fails when the
// server refuses the call (an old server, a missing permission) or the link
// fails.
Status TryWorkLock(Connection& db, bool* granted) {
  *granted = false;
  Recordset answer;
  const bool sql_server = db.dialect() == Dialect::kSqlServer;
  if (Status s = answer.Open(db, sql_server ? kSqlServerLock : kPostgresLock); !s.ok())
    return s.Of("work lock");
  if (answer.Eof() || answer.FieldAt(0).is_null())
    return Status::Usage("work lock", "the server gave no answer");
  const std::string& value = answer.FieldAt(0).text();
  // SQL Server: 0 or 1 granted, any negative number not (the SQL
  // Server-compatible test server answers -999 where SQL Server answers -1).
  // PostgreSQL: a boolean, as the driver writes it.
  *granted = sql_server ? !value.empty() && value[0] != '-'
                        : value == "1" || value == "t" || value == "true";
  return Status::Ok();
}

}  // namespace

WorkTurn::Turn WorkTurn::Take(Connection& db) {
  Turn turn;
  turn.before = role_;
  if (role_ == Role::kUnknown || role_ == Role::kWaiting) {
    bool granted = false;
    if (!CanHoldWorkLock(db.dialect())) {
      role_ = Role::kAlone;
    } else if (Status s = TryWorkLock(db, &granted); s.ok()) {
      role_ = granted ? Role::kWorking : Role::kWaiting;
    } else if (db.LostBy(s)) {
      turn.link = s;
    } else {
      role_ = Role::kAlone;
      refusal_ = s;
    }
  }
  turn.now = role_;
  turn.refusal = refusal_;
  return turn;
}

void WorkTurn::Forget() {
  role_ = Role::kUnknown;
  refusal_ = Status::Ok();
}
