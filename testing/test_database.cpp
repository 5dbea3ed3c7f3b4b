#include "testing/test_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include "database/recordset.h"
#include "link/connection_string_pairs.h"
#include "testing/database_pool.h"
#include "testing/pos_schema.h"
#include "utilities/ascii.h"

namespace {

// The file in which scripts/test_servers.sh names the run's servers.
std::string ServersFile() {
  if (const char* path = std::getenv("AGENT_TEST_SERVERS")) return path;
#ifdef TEST_SERVERS_FILE
  return TEST_SERVERS_FILE;
#else
  return "";
#endif
}

std::string ServersEntry(const std::string& key) {
  std::ifstream in(ServersFile());
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

std::string RandomName() {
  std::random_device random;
  char text[32];
  std::snprintf(text, sizeof text, "t%08x%08x", random(), random());
  return text;
}

std::string Text(const Value& v) {
  if (v.is_null()) return "<null>";
  if (!v.is_datetime()) return v.text();
  const DateTime& d = v.datetime();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return text;
}

}  // namespace

std::string EngineName(Engine engine) {
  switch (engine) {
    case Engine::kSqlite:
      return "SQLite";
    case Engine::kPostgres:
      return "PostgreSQL";
    case Engine::kSqlServer:
      return "SqlServer";
  }
  return "?";
}

std::vector<Engine> TestEngines() {
  // Always all three, so that the list of tests does not depend on which
  // servers run; a missing server skips its tests with the reason.
  return {Engine::kSqlite, Engine::kPostgres, Engine::kSqlServer};
}

std::string ConnectionStringValue(const std::string& text, const std::string& key) {
  std::vector<ConnectionStringPair> pairs;
  if (!ParseConnectionString(text, &pairs).ok()) return "";
  for (const ConnectionStringPair& pair : pairs)
    if (AsciiLower(pair.key) == AsciiLower(key)) return pair.value;
  return "";
}

std::string OutsideSqlServer() {
  const char* server = std::getenv("AGENT_TEST_SQLSERVER");
  return server ? server : "";
}

std::string SharedServer(Engine engine) {
  if (engine == Engine::kPostgres) return ServersEntry("postgres");
  if (engine == Engine::kSqlServer)
    return OutsideSqlServer().empty() ? ServersEntry("sqlserver") : OutsideSqlServer();
  return "";
}

Value Stamp(const std::string& text) {
  DateTime d;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &d.year, &d.month, &d.day, &d.hour, &d.minute,
                  &d.second) != 6)
    return Value(text);
  return Value(d);
}

TestDatabase::TestDatabase(Engine engine, const std::string& server)
    : engine_(engine), server_(server) {
  if (engine == Engine::kSqlite) {
    dir_ = std::make_unique<TempDir>();
    connection_string_ =
        "Driver=SQLite3;Database=" + PathForDriver(dir_->File("pos.db")) + ";Timeout=5000;";
  } else {
    if (server_.empty()) server_ = SharedServer(engine);
    if (server_.empty()) {
      const std::string why = ServersEntry("sqlserver_skipped");
      unavailable_ = "no " + EngineName(engine) + " server in this run" +
                     (why.empty() ? " (tests run through ctest start one)" : ": " + why);
      error_ = unavailable_;
      return;
    }
    if (server.empty() && engine == Engine::kPostgres) {
      // The run's own PostgreSQL lends a database.
      pooled_ = true;
      Status s = BorrowPooledDatabase(server_, &lender_, &database_);
      if (s.ok()) {
        connection_string_ = server_ + ";Database=" + database_;
        s = admin_.Open(connection_string_);
      }
      if (s.ok()) s = EmptyPooledDatabase(admin_);
      if (!s.ok()) {
        error_ = "cannot borrow a database: " + s.ToString();
        return;
      }
    } else {
      // On SQL Server one session makes the database, works in it and drops
      // it: a login costs the SQL Server-compatible server more than making
      // and dropping a database.
      database_ = RandomName();
      Connection other;
      Connection& server_admin = engine == Engine::kSqlServer ? admin_ : other;
      Status s = server_admin.Open(server_);
      if (s.ok()) s = MakeDatabase(server_admin, database_);
      if (!s.ok()) {
        error_ = "cannot make a database: " + s.ToString();
        database_.clear();
        admin_.Close();
        return;
      }
      connection_string_ = server_ + ";Database=" + database_;
      if (engine == Engine::kSqlServer) {
        if (Status s = admin_.Execute("USE " + database_); !s.ok()) {
          error_ = "cannot open the database: " + s.ToString();
          return;
        }
      }
    }
  }
  if (!admin_.IsOpen()) {
    if (Status s = admin_.Open(connection_string_); !s.ok()) {
      error_ = "cannot open the database: " + s.ToString();
      return;
    }
  }
  for (const std::string& sql : PosSchema(engine)) {
    if (Status s = admin_.Execute(sql); !s.ok()) {
      error_ = s.ToString();
      return;
    }
  }
}

TestDatabase::~TestDatabase() {
  // Closing the lock's session gives a pooled database back; the next
  // borrower empties it.
  lender_.Close();
  if (database_.empty() || pooled_) {
    admin_.Close();
    return;
  }
  // A throw-away server keeps what cannot be dropped; nothing depends on it.
  // On SQL Server the admin session, moved out of the database, drops it.
  Connection other;
  Connection* server_admin = &other;
  if (engine_ == Engine::kSqlServer && admin_.IsOpen() && !admin_.IsDead() &&
      admin_.Execute("USE master").ok())
    server_admin = &admin_;
  else
    admin_.Close();
  if (!server_admin->IsOpen() && !server_admin->Open(server_, 5).ok()) return;
  if (engine_ == Engine::kPostgres) {
    (void)server_admin->Execute("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
  } else {
    // SQL Server drops no database another connection still uses (an
    // agent's, a test's): those are ended first. The test server knows no
    // such statement, and drops it regardless.
    (void)server_admin->Execute("ALTER DATABASE " + database_ +
                                " SET SINGLE_USER WITH ROLLBACK IMMEDIATE");
    (void)server_admin->Execute("DROP DATABASE " + database_);
  }
}

Connection& TestDatabase::admin() {
  if (!admin_.IsOpen() || admin_.IsDead()) {
    Status s = admin_.Open(connection_string_);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  return admin_;
}

// FreeTDS may report a statement on a link the server dropped with a general
// state; the connection then knows it is dead.
bool TestDatabase::Lost(const Status& s) {
  return s.IsConnectionLost() || admin_.IsDead();
}

Status TestDatabase::OnAdmin(const std::function<Status(Connection&)>& run) {
  Status s = run(admin());
  if (!s.ok() && Lost(s)) {  // the server restarted under this connection
    admin_.Close();
    s = run(admin());
  }
  return s;
}

void TestDatabase::Exec(const std::string& sql, const std::vector<Value>& params) {
  Status s = OnAdmin([&](Connection& c) { return c.Execute(sql, params); });
  EXPECT_TRUE(s.ok()) << sql << ": " << s.ToString();
}

std::vector<std::string> TestDatabase::Rows(const std::string& sql,
                                            const std::vector<Value>& params) {
  Recordset rows;
  Status s = OnAdmin([&](Connection& c) { return rows.Open(c, sql, params); });
  EXPECT_TRUE(s.ok()) << sql << ": " << s.ToString();
  std::vector<std::string> out;
  for (; !rows.Eof(); rows.MoveNext()) {
    std::string line;
    for (size_t i = 0; i < rows.ColumnCount(); ++i) line += (i ? "|" : "") + Text(rows.FieldAt(i));
    out.push_back(line);
  }
  return out;
}

std::string TestDatabase::Scalar(const std::string& sql, const std::vector<Value>& params) {
  std::vector<std::string> rows = Rows(sql, params);
  return rows.empty() ? "<none>" : rows.front();
}

static Value Stored(const Value& v) {
  return v.is_text() ? Stamp(v.text()) : v;
}

void TestDatabase::AddTask(int id, const Value& name, const Value& custom_data,
                           const Value& start) {
  const std::string insert =
      "INSERT INTO Tasks (Id, Name, CustomData, StartDate) VALUES (?, ?, ?, ?)";
  const std::vector<Value> params = {Value(std::to_string(id)), name, custom_data, Stored(start)};
  if (engine_ == Engine::kSqlServer)
    Exec("SET IDENTITY_INSERT Tasks ON; " + insert + "; SET IDENTITY_INSERT Tasks OFF", params);
  else
    Exec(insert, params);
}

void TestDatabase::AddEntity(int id, const Value& name, const Value& custom_data) {
  const std::string insert = "INSERT INTO Entities (Id, Name, CustomData) VALUES (?, ?, ?)";
  const std::vector<Value> params = {Value(std::to_string(id)), name, custom_data};
  if (engine_ == Engine::kSqlServer)
    Exec("SET IDENTITY_INSERT Entities ON; " + insert + "; SET IDENTITY_INSERT Entities OFF",
         params);
  else
    Exec(insert, params);
}

std::string TestDatabase::Task(int id) {
  return Scalar("SELECT Name, State, StateLog FROM Tasks WHERE Id = " + std::to_string(id));
}

std::vector<std::string> TestDatabase::Snapshot(const std::string& table) {
  const std::string columns = table == "Tasks" ? "Id, Name, CustomData, State, StateLog, StartDate"
                                               : "Id, Name, CustomData";
  return Rows("SELECT " + columns + " FROM " + table + " ORDER BY Id");
}

void TestDatabase::RefuseUpdatesOfTask(int id) {
  const std::string n = std::to_string(id);
  if (engine_ == Engine::kSqlite)
    Exec("CREATE TRIGGER refuse_" + n + " BEFORE UPDATE ON Tasks WHEN OLD.Id = " + n +
         " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  else  // the row holds no State yet; giving it one is refused
    Exec("ALTER TABLE Tasks ADD CONSTRAINT refuse_" + n + " CHECK (Id <> " + n +
         " OR State IS NULL)");
}

void TestDatabase::AllowUpdatesOfTask(int id) {
  const std::string n = std::to_string(id);
  if (engine_ == Engine::kSqlite)
    Exec("DROP TRIGGER refuse_" + n);
  else
    Exec("ALTER TABLE Tasks DROP CONSTRAINT refuse_" + n);
}

void TestDatabase::Clear() {
  Exec("DELETE FROM Tasks");
  Exec("DELETE FROM Entities");
}

void TestDatabase::ActAsSqlServerVersion(int major) {
  Scalar("select set_config('babelfishpg_tds.product_version', '" +
         std::string(major >= 13 ? "13.0.6300.2" : "12.0.2000.8") + "', false)");
}
