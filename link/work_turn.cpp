#include "link/work_turn.h"

#include "database/recordset.h"
#include "utilities/outside_text.h"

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
// The same resource, as this session holds it: "NoLock" when it does not.
const char kSqlServerHeld[] =
    "select applock_mode('public', N'mutfaknotgonder ' + db_name(), 'Session')";
// "mutfakno" in ASCII, as a bigint key; advisory locks are each database's own.
const char kPostgresLock[] = "select pg_try_advisory_lock(7887338305479208559)";
// The same key as pg_locks shows it: its high and low 32 bits, and 1 for a bigint key.
const char kPostgresHeld[] =
    "select count(*) from pg_locks where locktype = 'advisory' and pid = pg_backend_pid() and "
    "granted and classid = 1836414054 and objid = 1634430575 and objsubid = 1";

// SQL Server (sp_getapplock) and PostgreSQL (advisory locks) can hold the lock.
bool CanHoldWorkLock(Dialect dialect) {
  return dialect == Dialect::kSqlServer || dialect == Dialect::kPostgres;
}

// The one value `query` answers on `db`, as text.
Status AskOne(Connection& db, const char* query, std::string* value) {
  Recordset answer;
  if (Status s = answer.Open(db, query); !s.ok()) return s.Of("work lock");
  if (answer.Eof() || answer.FieldAt(0).is_null())
    return Status::Usage("work lock", "the server gave no answer");
  *value = answer.FieldAt(0).text();
  return Status::Ok();
}

// Asks for the lock without waiting; `granted` says whether this connection
// holds it now. Asking again while holding it is harmless. Fails when the
// server refuses the call (an old server, a missing permission), answers
// with a failure, or the link fails; `answered` tells the last apart.
Status TryWorkLock(Connection& db, bool* granted, bool* answered) {
  *granted = *answered = false;
  const bool sql_server = db.dialect() == Dialect::kSqlServer;
  std::string value;
  if (Status s = AskOne(db, sql_server ? kSqlServerLock : kPostgresLock, &value); !s.ok()) return s;
  *answered = true;
  // PostgreSQL: a boolean, as the driver writes it.
  if (!sql_server) {
    *granted = value == "1" || value == "t" || value == "true";
    return Status::Ok();
  }
  return ReadApplockAnswer(value, granted);
}

// Whether this connection's session holds the lock still: a driver that
// reconnected behind the agent gave it a session that holds none.
Status HoldsWorkLock(Connection& db, bool* holds) {
  const bool sql_server = db.dialect() == Dialect::kSqlServer;
  std::string value;
  if (Status s = AskOne(db, sql_server ? kSqlServerHeld : kPostgresHeld, &value); !s.ok()) return s;
  *holds = sql_server ? value == "Exclusive" : value != "0";
  return Status::Ok();
}

}  // namespace

Status ReadApplockAnswer(const std::string& value, bool* granted) {
  *granted = value == "0" || value == "1";
  if (*granted || value == "-1") return Status::Ok();
  const std::string why = value == "-2"     ? "the lock request was cancelled"
                          : value == "-3"   ? "the lock request was chosen as a deadlock victim"
                          : value == "-999" ? "sp_getapplock refused its parameters or the call"
                                            : "sp_getapplock gave an answer it does not document";
  return Status::Usage("work lock", why + " (" + Outside(value) + ")");
}

WorkTurn::Turn WorkTurn::Take(Connection& db) {
  Turn turn;
  turn.before = role_;
  if (role_ == Role::kWorking) {
    bool holds = false;
    if (Status s = HoldsWorkLock(db, &holds); !s.ok()) {
      if (db.LostBy(s))
        turn.link = s;
      else
        turn.failure = s;
      role_ = Role::kUnknown;
    } else if (!holds) {
      role_ = Role::kUnknown;
    }
  }
  if (turn.link.ok() && turn.failure.ok() && (role_ == Role::kUnknown || role_ == Role::kWaiting)) {
    bool granted = false, answered = false;
    if (!CanHoldWorkLock(db.dialect())) {
      role_ = Role::kAlone;
    } else if (Status s = TryWorkLock(db, &granted, &answered); s.ok()) {
      role_ = granted ? Role::kWorking : Role::kWaiting;
    } else if (answered) {
      turn.failure = s;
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
