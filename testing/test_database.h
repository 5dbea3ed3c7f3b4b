// A fresh database with the POS's two tables on one of the engines the tests
// run on, so that a database test is written once and run on each of them:
// SQLite through its ODBC driver, PostgreSQL, and a SQL Server-compatible
// server reached through FreeTDS, as the product reaches SQL Server.
#ifndef TESTING_TEST_DATABASE_H_
#define TESTING_TEST_DATABASE_H_

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "database/connection.h"
#include "database/value.h"
#include "testing/temp_dir.h"

enum class Engine { kSqlite, kPostgres, kSqlServer };

// "SQLite", "PostgreSQL", "SqlServer": usable in a test's name.
std::string EngineName(Engine engine);

inline void PrintTo(Engine engine, std::ostream* out) {
  *out << EngineName(engine);
}

// The engines this run tests: SQLite always, the servers the run started
// (see scripts/test_servers.sh).
std::vector<Engine> TestEngines();

// For INSTANTIATE_TEST_SUITE_P: names each instance after its engine.
struct EngineParamName {
  template <class ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return EngineName(info.param);
  }
};

// The ODBC connection string of the run's shared server for `engine`, naming
// no database; empty for SQLite or when the run has none. For SQL Server,
// AGENT_TEST_SQLSERVER when it is set: a server of the user's own.
std::string SharedServer(Engine engine);

// AGENT_TEST_SQLSERVER: an ODBC connection string, naming no database, to a
// SQL Server of the user's own, on which every SQL Server case runs; empty
// when the run's SQL Server-compatible server serves them. Tests that need
// that server's own login or a server of their own skip on an outside one.
std::string OutsideSqlServer();

// The value of `key` (in any letter case) in the connection string `text`;
// empty when it has none or does not parse.
std::string ConnectionStringValue(const std::string& text, const std::string& key);

class TestDatabase {
 public:
  // An empty database with Tasks and Entities on `engine`, made on `server`
  // (an ODBC connection string naming no database) or, when empty, on the
  // run's shared server; the run's own PostgreSQL lends one from its pool
  // (testing/database_pool.h), emptied of what the test before left. Check ok().
  explicit TestDatabase(Engine engine, const std::string& server = "");
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Why this run has no server for the engine; empty when it has one. A
  // test skips only for this reason: any other error fails it.
  const std::string& unavailable() const { return unavailable_; }
  Engine engine() const { return engine_; }
  // An ODBC connection string that opens this database.
  const std::string& connection_string() const { return connection_string_; }

  // A connection of the test's own, apart from the one under test; opened
  // again when its server restarted.
  Connection& admin();
  // Runs `sql` (one statement); the test fails when it does.
  void Exec(const std::string& sql, const std::vector<Value>& params = {});
  // Every row of `sql`, its columns joined by '|'; null reads as "<null>",
  // a date-time as "YYYY-MM-DD HH:MM:SS".
  std::vector<std::string> Rows(const std::string& sql, const std::vector<Value>& params = {});
  // The first row; "<none>" when there is none.
  std::string Scalar(const std::string& sql, const std::vector<Value>& params = {});

  // Rows with a chosen key, whatever the engine makes of explicit keys.
  // A text `start` of the form "YYYY-MM-DD HH:MM:SS" is stored as a date-time.
  void AddTask(int id, const Value& name, const Value& custom_data,
               const Value& start = Value("2023-10-04 14:35:12"));
  void AddEntity(int id, const Value& name, const Value& custom_data);

  // Name|State|StateLog of task `id`.
  std::string Task(int id);
  // Every column of every row of `table` ("Tasks" or "Entities"), by key.
  std::vector<std::string> Snapshot(const std::string& table);

  // Makes the database refuse to give task `id`, which holds no State yet, one.
  void RefuseUpdatesOfTask(int id);
  // Undoes RefuseUpdatesOfTask.
  void AllowUpdatesOfTask(int id);

  // Removes every row of both tables.
  void Clear();

  // Makes the admin session hash as SQL Server `major` does: the SQL
  // Server-compatible test server refuses hashbytes over 8 000 bytes below 13.
  void ActAsSqlServerVersion(int major);

 private:
  bool Lost(const Status& s);
  // Runs `run` on the admin connection, once more on a new one when the
  // server dropped the old.
  Status OnAdmin(const std::function<Status(Connection&)>& run);

  Engine engine_;
  std::unique_ptr<TempDir> dir_;  // SQLite's file
  std::string server_;            // where the database was made
  std::string database_;          // its name on a server
  bool pooled_ = false;           // lent by the pool, given back, never dropped
  Connection lender_;             // holds the pooled database's lock
  std::string connection_string_;
  std::string error_;
  std::string unavailable_;
  Connection admin_;
};

// "YYYY-MM-DD HH:MM:SS" as a date-time value.
Value Stamp(const std::string& text);

#endif  // TESTING_TEST_DATABASE_H_
