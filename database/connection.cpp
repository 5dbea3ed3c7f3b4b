#include "database/connection.h"

#include <algorithm>
#include <cctype>

#include "database/connection_impl.h"
#include "utilities/ascii.h"

Connection::Connection() : impl_(std::make_unique<Impl>()) {}

Connection::~Connection() {
  Close();
}

static Dialect DialectOf(std::string dbms) {
  dbms = AsciiLower(dbms);
  if (dbms.find("sql server") != std::string::npos) return Dialect::kSqlServer;
  if (dbms.find("sqlite") != std::string::npos) return Dialect::kSqlite;
  if (dbms.find("postgres") != std::string::npos) return Dialect::kPostgres;
  return Dialect::kOther;
}

static std::string InfoText(SQLHDBC dbc, SQLUSMALLINT what) {
  SQLWCHAR buffer[256] = {0};
  SQLSMALLINT length = 0;
  if (!odbc::Succeeded(SQLGetInfoW(dbc, what, buffer, sizeof buffer, &length))) return "";
  return odbc::Narrow(buffer);
}

// The statement that bounds lock waits on this engine at `ms`; empty when
// unknown. PostgreSQL reads 0 as "wait for ever", so the shortest wait there is 1.
static std::string LockTimeoutStatement(Dialect dialect, int ms) {
  switch (dialect) {
    case Dialect::kSqlServer:
      return "SET LOCK_TIMEOUT " + std::to_string(ms);
    case Dialect::kPostgres:
      return "SET lock_timeout = " + std::to_string(ms > 0 ? ms : 1);
    case Dialect::kSqlite:
      return "PRAGMA busy_timeout = " + std::to_string(ms);
    case Dialect::kOther:
      break;
  }
  return "";
}

// On SQL Server the agent is the one to give way in a deadlock: its work is
// retried at the next tick, where a rolled-back save would cost a waiter the order.
std::string SessionStatement(Dialect dialect, int lock_timeout_ms, int64_t max_value_bytes) {
  std::string sql = LockTimeoutStatement(dialect, lock_timeout_ms);
  if (dialect == Dialect::kSqlServer) sql += "; SET DEADLOCK_PRIORITY LOW";
  // The server cuts a longer value itself, two bytes past what the agent
  // takes, so that the driver never holds more of it and the agent still
  // sees it too long: a cut value is refused, never taken for the whole.
  if (dialect == Dialect::kSqlServer && max_value_bytes > 0 && max_value_bytes < INT32_MAX - 2)
    sql += "; SET TEXTSIZE " + std::to_string(max_value_bytes + 2);
  return sql;
}

// Turns the driver manager's tracing off; false when it stays on.
static bool TraceTurnedOff(SQLHDBC dbc) {
  SQLSetConnectAttrW(dbc, SQL_ATTR_TRACE, reinterpret_cast<SQLPOINTER>(SQL_OPT_TRACE_OFF), 0);
  // A driver manager that cannot tell has been asked all the same.
  SQLUINTEGER trace = SQL_OPT_TRACE_OFF;
  SQLGetConnectAttrW(dbc, SQL_ATTR_TRACE, &trace, 0, nullptr);
  return trace == SQL_OPT_TRACE_OFF;
}

// What a login that failed under `login` failed with.
static Status LoginFailure(const WireBound& login, const odbc::Handle& dbc, int seconds) {
  if (!login.refused().empty()) return ClearTextRefused("connect", login.refused());
  if (login.encryption_removed())
    return Status::Database(
        "connect", "08S01",
        "the server's pre-login answer turned off the encryption the agent requires, which no "
        "SQL Server answers: something between the agent and the server changed it; the link "
        "was closed before the login went on");
  if (login.cut())
    return Status::Database("connect", "HYT00",
                            "the server did not complete the login within " +
                                std::to_string(seconds) +
                                " s, the agent's bound on a login; the link was closed");
  return odbc::Diagnose(dbc, "connect");
}

Status Connection::Open(const std::string& connection_string, int login_timeout_seconds,
                        StatementBounds bounds) {
  Close();
  Impl& c = *impl_;
  if (Status s = c.env.Allocate(SQL_NULL_HANDLE, "open"); !s.ok()) return s;
  SQLSetEnvAttr(c.env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (Status s = c.dbc.Allocate(c.env.get(), "open"); !s.ok()) {
    c.env.Reset();
    return s;
  }
  SQLSetConnectAttrW(c.dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout_seconds)), 0);
  // The driver manager's trace would copy the connection string, the
  // password's tail included, into a file anyone may read.
  if (!TraceTurnedOff(c.dbc.get())) {
    c.dbc.Reset();
    c.env.Reset();
    return Status::Usage("connect",
                         "the ODBC driver manager's tracing is on and cannot be turned off; it "
                         "would write the password to its trace file: turn tracing off (Trace "
                         "and ForceTrace in the [ODBC] section of odbcinst.ini)");
  }
  std::vector<SQLWCHAR> text = odbc::Wide(connection_string);
  SQLWCHAR out[1024];
  SQLSMALLINT out_length = 0;
  // The driver's login time-out starts again at every byte the server sends.
  WireBound login(login_timeout_seconds > 0
                      ? WireClock::now() + std::chrono::seconds(login_timeout_seconds)
                      : WireClock::time_point::max(),
                  WireBound::Watch::kPrelogin);
  SQLRETURN rc = SQLDriverConnectW(c.dbc.get(), nullptr, text.data(), SQL_NTS, out, 1024,
                                   &out_length, SQL_DRIVER_NOPROMPT);
  if (!odbc::Succeeded(rc)) {
    Status failure = LoginFailure(login, c.dbc, login_timeout_seconds);
    c.dbc.Reset();
    c.env.Reset();
    return failure;
  }
  c.open = true;
  c.dbms_name = InfoText(c.dbc.get(), SQL_DBMS_NAME);
  c.dbms_version = InfoText(c.dbc.get(), SQL_DBMS_VER);
  c.dialect = DialectOf(c.dbms_name);
  const std::string quote = InfoText(c.dbc.get(), SQL_IDENTIFIER_QUOTE_CHAR);
  c.quote = quote == " " || quote.empty() ? "\"" : quote;
  c.primary_keys.clear();
  c.allows_null.clear();
  c.bounds = bounds;
  if (const std::string sql =
          SessionStatement(c.dialect, bounds.lock_timeout_ms, bounds.max_value_bytes);
      !sql.empty()) {
    if (Status s = Execute(sql); !s.ok()) {
      Close();
      return s.Of("set the lock timeout");
    }
  }
  return Status::Ok();
}

Status Connection::BeginTransaction() {
  if (!impl_->open) return Status::Database("begin", "08003", "connection not open");
  WireBound bound(impl_->StatementDeadline());
  if (!odbc::Succeeded(SQLSetConnectAttrW(impl_->dbc.get(), SQL_ATTR_AUTOCOMMIT,
                                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
    return bound.cut() ? impl_->PastBound("begin") : odbc::Diagnose(impl_->dbc, "begin");
  return Status::Ok();
}

Status Connection::EndTransaction(bool commit) {
  if (!impl_->open) return Status::Database("end transaction", "08003", "connection not open");
  Status result;
  WireBound bound(impl_->StatementDeadline());
  const char* operation = commit ? "commit" : "roll back";
  if (!odbc::Succeeded(
          SQLEndTran(SQL_HANDLE_DBC, impl_->dbc.get(), commit ? SQL_COMMIT : SQL_ROLLBACK)))
    result = bound.cut() ? impl_->PastBound(operation) : odbc::Diagnose(impl_->dbc, operation);
  if (!odbc::Succeeded(SQLSetConnectAttrW(impl_->dbc.get(), SQL_ATTR_AUTOCOMMIT,
                                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0))) {
    // A link left outside autocommit would hold every later write in a
    // transaction nobody ends, and with it the POS's rows: it is closed.
    const Status why = bound.cut() ? impl_->PastBound("return to autocommit")
                                   : odbc::Diagnose(impl_->dbc, "return to autocommit");
    Close();
    return Status::Database("return to autocommit", "08003",
                            "the connection was closed: " + why.Reason());
  }
  return result;
}

Status Connection::SetLockTimeout(int ms) {
  const std::string sql = LockTimeoutStatement(impl_->dialect, ms);
  if (sql.empty()) return Status::Ok();
  if (Status s = Execute(sql); !s.ok()) return s.Of("set the lock timeout");
  return Status::Ok();
}

void Connection::Close() {
  Impl& c = *impl_;
  if (c.open) {
    WireBound bound(c.StatementDeadline());
    SQLDisconnect(c.dbc.get());
  }
  c.open = false;
  c.dbc.Reset();
  c.env.Reset();
  c.primary_keys.clear();
}

bool Connection::IsOpen() const {
  return impl_->open;
}

bool Connection::IsDead() const {
  if (!impl_->open) return true;
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (!odbc::Succeeded(
          SQLGetConnectAttrW(impl_->dbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
    return false;  // a driver that cannot tell is taken at its word on the next statement
  return dead == SQL_CD_TRUE;
}

Dialect Connection::dialect() const {
  return impl_->dialect;
}
const std::string& Connection::dbms_version() const {
  return impl_->dbms_version;
}

int Connection::major_version() const {
  return MajorVersion(impl_->dbms_version);
}

void Connection::BeforeEachStatement(std::function<void()> alive) {
  impl_->alive = std::move(alive);
}

void Connection::ObserveStatements(std::function<void(const std::string&)> observer) {
  impl_->observer = std::move(observer);
}

int MajorVersion(const std::string& version) {
  size_t i = 0;
  while (i < version.size() && version[i] == ' ') ++i;
  const size_t start = i;
  while (i < version.size() && version[i] >= '0' && version[i] <= '9') ++i;
  // No version number is that long: the text is no version.
  if (i == start || i - start > 6) return 0;
  return std::stoi(version.substr(start, i - start));
}

const std::string& Connection::dbms_name() const {
  return impl_->dbms_name;
}
uint64_t Connection::statements_sent() const {
  return impl_->statements_sent;
}

bool Connection::LostBy(const Status& failure) const {
  return failure.IsConnectionLost() || failure.IsQueryTimeout() ||
         (failure.IsDatabase() && IsDead());
}

std::string Connection::QuoteIdentifier(const std::string& name) const {
  const std::string& open = impl_->quote;
  // SQL Server's brackets close with ']', which is the one doubled inside.
  const std::string close = open == "[" ? "]" : open;
  std::string out = open;
  for (char ch : name) {
    out += ch;
    if (close.size() == 1 && ch == close[0]) out += ch;
  }
  return out + close;
}

std::vector<std::string> InstalledOdbcDrivers() {
  std::vector<std::string> names;
  odbc::Handle env(SQL_HANDLE_ENV);
  if (!env.Allocate(SQL_NULL_HANDLE, "list drivers").ok()) return names;
  SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLWCHAR name[512];
  SQLWCHAR attributes[2048];
  SQLSMALLINT name_length = 0, attributes_length = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (odbc::Succeeded(SQLDriversW(env.get(), direction, name, 512, &name_length, attributes,
                                     2048, &attributes_length))) {
    names.push_back(odbc::Narrow(name));
    direction = SQL_FETCH_NEXT;
  }
  return names;
}

std::string DataSourceDriver(const std::string& dsn) {
  odbc::Handle env(SQL_HANDLE_ENV);
  if (!env.Allocate(SQL_NULL_HANDLE, "list data sources").ok()) return "";
  SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLWCHAR name[512];
  SQLWCHAR driver[512];
  SQLSMALLINT name_length = 0, driver_length = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  // Data source names are compared ignoring letter case, as the driver manager does.
  while (odbc::Succeeded(SQLDataSourcesW(env.get(), direction, name, 512, &name_length, driver, 512,
                                         &driver_length))) {
    if (AsciiLower(odbc::Narrow(name)) == AsciiLower(dsn)) return odbc::Narrow(driver);
    direction = SQL_FETCH_NEXT;
  }
  return "";
}

uint64_t Connection::rows_fetched() const {
  return impl_->rows_fetched;
}

int Connection::lock_timeout_ms() const {
  return impl_->bounds.lock_timeout_ms;
}
