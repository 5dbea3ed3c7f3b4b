// One ODBC statement handle with its bound parameters: the room's way to send
// SQL and read rows. Parameters are always bound, never spliced into text.
#ifndef DATABASE_STATEMENT_H_
#define DATABASE_STATEMENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/connection.h"
#include "database/odbc.h"
#include "database/value.h"
#include "database/wire_bound.h"

struct ColumnInfo {
  std::string name;
  SQLSMALLINT sql_type = 0;
  SQLULEN size = 0;  // as the driver describes it
};

class Statement {
 public:
  explicit Statement(Connection& connection);
  ~Statement();  // within the last execution's bound, as the driver may still read
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Prepares `sql` for ExecutePrepared.
  Status Prepare(const std::string& sql);
  Status ExecutePrepared(const std::vector<Param>& params);
  // Prepares nothing: sends `sql` once.
  Status ExecuteDirect(const std::string& sql, const std::vector<Param>& params);

  // Runs the catalog query for the primary key of `table`; rows as ODBC lists them.
  Status PrimaryKeys(const std::string& table);
  // Runs the catalog query for `column` of `table`; rows as ODBC lists them.
  Status Columns(const std::string& table, const std::string& column);

  Status RowCount(int64_t* count);
  Status DescribeColumns(std::vector<ColumnInfo>* columns);
  // Moves to the statement's next result (a batch's next statement, or the
  // rows after an informational message); `more` is false when none is left.
  Status NextResult(bool* more);
  Status Fetch(bool* has_row);
  // Reads column `index` (from 1) of the current row; a value past the
  // connection's max_value_bytes is refused (TooLarge) having been read no further.
  Status GetValue(SQLUSMALLINT index, SQLSMALLINT sql_type, Value* out);
  // Ends the current result so the connection is free for other statements.
  void CloseCursor();

  // The connection's bounds on what a statement brings.
  const StatementBounds& bounds() const;
  // A row was fetched and taken, for the connection's count.
  void CountRow();

  SQLHSTMT get() const { return handle_.get(); }

 private:
  Status Bind(const std::vector<Param>& params);
  Status Ensure(const char* operation);
  // Starts the bound of an execution, which its rows' reading shares.
  void StartBound();
  uint64_t MostBytesACall() const;
  // The failure of a driver call on this statement made under `bound`.
  Status Failed(const WireBound& bound, const char* operation) const;

  Connection::Impl& connection_;
  odbc::Handle handle_{SQL_HANDLE_STMT};
  WireClock::time_point deadline_ = WireClock::time_point::max();
  // The last execution changed no row and left no result to describe, as a
  // driver may say of an update that matched nothing.
  bool no_result_ = false;
  // Buffers of bound parameters; they must outlive the execution.
  std::vector<std::vector<SQLWCHAR>> texts_;
  std::vector<SQL_TIMESTAMP_STRUCT> stamps_;
  std::vector<SQLLEN> indicators_;
};

// "64 MiB", or "1000 bytes" for an amount that is no whole number of MiB.
std::string ByteAmount(uint64_t bytes);

bool IsDateTimeType(SQLSMALLINT sql_type);
bool IsLongTextType(SQLSMALLINT sql_type);
bool IsTextType(SQLSMALLINT sql_type);

#endif  // DATABASE_STATEMENT_H_
