// The agent's database connection: one ODBC connection, its driver's dialect,
// and a count of the statements it has sent.
#ifndef DATABASE_CONNECTION_H_
#define DATABASE_CONNECTION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/value.h"
#include "utilities/status.h"

// SQL varies between engines only where it must; the production engine is SQL Server.
enum class Dialect { kSqlServer, kSqlite, kPostgres, kOther };

// How long a statement may take. Lock waits are cut short, so that a row
// another program holds costs one short wait; every statement has an overall
// bound, so that a server that stops answering costs one bounded wait.
struct StatementBounds {
  int lock_timeout_ms = 5000;
  // Far above a full scan of a large customer table.
  int statement_timeout_seconds = 30;
  // What one statement may bring, far above a real restaurant's (tens of
  // thousands of customers, waiting calls in the thousands, CustomData of a
  // few KB), so that a server that sends rows without end costs one bounded
  // read; past any of them the statement is abandoned.
  // Rows of every read, kept or handed out one by one: 20 times a large
  // customer table, the one table read whole.
  int64_t max_rows = 1000000;
  // One value, as the driver hands it over (UTF-16, two bytes a character):
  // 8 million characters. A call whose value passes it fails the whole task
  // query, every call with it, so it stays far above what a hostile caller
  // value of a megabyte costs.
  int64_t max_value_bytes = 16 << 20;
  // All that the rows kept by one statement cost (values, their texts, the
  // rows); reads that keep nothing are bounded by the row cap. Three times
  // the 30 000 waiting calls of a restaurant's years.
  int64_t max_kept_bytes = 64 << 20;
};

class Connection {
 public:
  Connection();
  ~Connection();  // closes
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens with an ODBC connection string, waiting at most `login_timeout_seconds`
  // for the server, and holds every later statement to `bounds`. On failure
  // every handle is freed and the connection stays closed.
  Status Open(const std::string& connection_string, int login_timeout_seconds = 15,
              StatementBounds bounds = {});

  // Closes the connection and frees its handles; a failure is ignored.
  void Close();

  bool IsOpen() const;

  // Asks the driver whether the open link is known to be dead.
  bool IsDead() const;
  // True when, after `failure`, this connection is to be opened afresh: the
  // link dropped (some drivers say so with a state of their own, and then
  // know it dead), or a statement was cut by its time bound (a server that
  // stopped answering never answers the driver's cancel either).
  bool LostBy(const Status& failure) const;

  Dialect dialect() const;
  const std::string& dbms_name() const;
  // The server's version as its driver reports it ("10.50.1600" for SQL
  // Server 2008 R2), and its first number; 0 when unknown.
  const std::string& dbms_version() const;
  int major_version() const;

  // Calls `observer` with the text of every statement before it is sent; for
  // tests that check what the agent says to a server.
  void ObserveStatements(std::function<void(const std::string&)> observer);
  // Calls `alive` before every statement and catalog call goes, so that the
  // longest silence between two calls is one statement's bound.
  void BeforeEachStatement(std::function<void()> alive);

  // Statements sent since this object was made (every execution counts).
  uint64_t statements_sent() const;
  // Rows read into recordsets since this object was made.
  uint64_t rows_fetched() const;

  // Runs one statement with `params` bound in order. `rows_affected` may be null.
  Status Execute(const std::string& sql, const std::vector<Value>& params = {},
                 int64_t* rows_affected = nullptr);

  // Groups the following statements into one transaction until
  // EndTransaction; otherwise each statement commits on its own.
  Status BeginTransaction();
  // Back in autocommit afterwards, or closed when the driver cannot switch.
  Status EndTransaction(bool commit);

  // Bounds this session's lock waits at `ms` from now on (0: do not wait);
  // Open set them from its bounds.
  Status SetLockTimeout(int ms);
  int lock_timeout_ms() const;

  // The primary-key columns of `table`, in key order, from the driver's
  // metadata; cached for the life of the connection.
  Status PrimaryKey(const std::string& table, std::vector<std::string>* columns);
  // Whether `column` of `table` allows null, from the driver's metadata
  // (what a result's description says is not to be trusted); false when
  // the catalog does not list it. Cached for the life of the connection.
  Status AllowsNull(const std::string& table, const std::string& column, bool* allows);

  // `name` quoted for use as an identifier in this connection's SQL.
  std::string QuoteIdentifier(const std::string& name) const;

  struct Impl;

 private:
  // Statements share the connection's handles, bounds and counts.
  friend class Statement;
  std::unique_ptr<Impl> impl_;
};

// What a new session on `dialect` is told as it opens: its lock bound and, on
// SQL Server, that it is the one to give way in a deadlock and, given
// `max_value_bytes`, the longest value it is sent.
std::string SessionStatement(Dialect dialect, int lock_timeout_ms, int64_t max_value_bytes = 0);

// The first number of a version text such as "10.50.1600"; 0 when there is none.
int MajorVersion(const std::string& version);

// The names of the ODBC drivers the driver manager knows.
std::vector<std::string> InstalledOdbcDrivers();
// The driver of the data source `dsn`, as the driver manager names it;
// empty when it knows no such data source.
std::string DataSourceDriver(const std::string& dsn);

#endif  // DATABASE_CONNECTION_H_
