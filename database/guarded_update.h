// The one statement that writes rows back: new values for some columns of one
// row or many, each row found by its key and written only while those
// columns, and the columns the values were derived from, still hold exactly
// what the row held when it was read (not merely equal under the column's
// collation, which may ignore letter case and trailing blanks), so that a
// row someone else changed meanwhile is left as it is. Where the engine can, the
// server itself names the rows the statement changed: a row count is
// distorted by triggers and silenced by NOCOUNT on SQL Server.
#ifndef DATABASE_GUARDED_UPDATE_H_
#define DATABASE_GUARDED_UPDATE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "database/value.h"
#include "utilities/status.h"

struct GuardedColumn {
  std::string name;  // as the driver gives it
  int16_t sql_type = 0;
};

struct GuardedRow {
  std::vector<Value> key;      // one value per key column
  std::vector<Value> values;   // the new values, one per written column
  std::vector<Value> held;     // what the row held in those columns
  std::vector<Value> guarded;  // what it held in the columns only guarded
};

struct GuardedUpdate {
  enum class Answer {
    // The statement returns one row per row it changed, whose first column
    // is the row's first key column (for several rows) or anything (for one).
    kRows,
    // Only the row count tells (SQLite, whose triggers do not add to it).
    kRowCount,
  };
  std::string sql;
  std::vector<Param> params;
  Answer answer = Answer::kRows;
};

// The statement writing `rows` of `table` in `dialect`, `quote` quoting
// identifiers. One row may have any key; several need one integer key
// column, and fail with Status::Kind::kUsage otherwise, as on an engine that
// cannot update from a list of values.
Status MakeGuardedUpdate(Dialect dialect, const std::string& dbms_version,
                         const std::function<std::string(const std::string&)>& quote,
                         const std::string& table, const std::vector<GuardedColumn>& key,
                         const std::vector<GuardedColumn>& columns,
                         const std::vector<GuardedRow>& rows, GuardedUpdate* update);
// The same, each row also guarded by `guards`, columns it is not written in.
Status MakeGuardedUpdate(Dialect dialect, const std::string& dbms_version,
                         const std::function<std::string(const std::string&)>& quote,
                         const std::string& table, const std::vector<GuardedColumn>& key,
                         const std::vector<GuardedColumn>& columns,
                         const std::vector<GuardedColumn>& guards,
                         const std::vector<GuardedRow>& rows, GuardedUpdate* update);

#endif  // DATABASE_GUARDED_UPDATE_H_
