#include "database/guarded_update.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "database/statement.h"

namespace {

// SQLite updates from a values list from 3.33 on.
bool SqliteUpdatesFrom(const std::string& version) {
  int major = 0, minor = 0;
  return std::sscanf(version.c_str(), "%d.%d", &major, &minor) == 2 &&
         (major > 3 || (major == 3 && minor >= 33));
}

// PostgreSQL's type for a value bound as `sql_type`: a values list has no
// column to take it from.
std::string PostgresType(int16_t sql_type) {
  if (IsIntegerType(sql_type)) return "bigint";
  if (IsDateTimeType(sql_type)) return "timestamp";
  if (sql_type == SQL_CHAR || sql_type == SQL_VARCHAR || sql_type == SQL_LONGVARCHAR ||
      sql_type == SQL_WCHAR || sql_type == SQL_WVARCHAR || sql_type == SQL_WLONGVARCHAR)
    return "text";
  return "";
}

// The condition that column `theirs` still holds `ours`, null included;
// `ours_null` when `ours` is known to be null as the statement is made. SQL
// Server compares its legacy long text types, the column's and the value the
// legacy driver sends as ntext, only once cast.
std::string Guard(Dialect dialect, int16_t sql_type, std::string theirs, std::string ours,
                  bool ours_null) {
  const std::string column = theirs;
  if (ours_null) return column + " is null";
  if (dialect == Dialect::kSqlServer && IsLongTextType(sql_type)) {
    theirs = "cast(" + theirs + " as nvarchar(max))";
    ours = "cast(" + ours + " as nvarchar(max))";
  }
  if (ours == "?") return theirs + " = ?";
  return "(" + theirs + " = " + ours + " or (" + column + " is null and " + ours + " is null))";
}

// SQL Server's write-back batch: the rows the update changed go into a
// table of the session's own, which the batch then returns. OUTPUT without
// INTO is refused on a table with a trigger; OUTPUT INTO a temporary table
// is not. A table left by a batch cut short is dropped first. NOCOUNT keeps
// the update's and its triggers' row counts from standing before the rows.
std::string SqlServerBatch(const std::string& key_type, const std::string& update,
                           const std::string& answer) {
  return "set nocount on; if object_id('tempdb..#written_rows') is not null drop table "
         "#written_rows; create table #written_rows (k " +
         key_type + "); " + update + "; " + answer +
         " from #written_rows; drop table #written_rows";
}

}  // namespace

Status MakeGuardedUpdate(Dialect dialect, const std::string& dbms_version,
                         const std::function<std::string(const std::string&)>& quote,
                         const std::string& table_name, const std::vector<GuardedColumn>& key,
                         const std::vector<GuardedColumn>& columns,
                         const std::vector<GuardedRow>& rows, GuardedUpdate* update) {
  *update = GuardedUpdate();
  if (rows.empty() || columns.empty()) return Status::Usage("update", "nothing to write");
  if (key.empty()) return Status::Usage("update", "table " + table_name + " has no primary key");
  for (const GuardedRow& row : rows)
    if (row.key.size() != key.size() || row.values.size() != columns.size() ||
        row.held.size() != columns.size())
      return Status::Usage("update", "the rows do not set the same columns");
  // A plain name stays unquoted, so that each engine folds it as it folds the
  // name in the statement that read the rows.
  const bool plain = std::all_of(table_name.begin(), table_name.end(),
                                 [](unsigned char ch) { return std::isalnum(ch) || ch == '_'; });
  const std::string table = plain ? table_name : quote(table_name);
  const bool integer_key = key.size() == 1 && IsIntegerType(key[0].sql_type);
  const std::string key0 = quote(key[0].name);
  const size_t m = columns.size();
  std::string& sql = update->sql;
  std::vector<Param>& params = update->params;

  if (rows.size() == 1) {
    const GuardedRow& row = rows[0];
    std::string set, where;
    for (size_t i = 0; i < m; ++i) {
      set += (i ? ", " : "") + quote(columns[i].name) + " = ?";
      params.push_back({row.values[i], columns[i].sql_type});
    }
    for (size_t i = 0; i < key.size(); ++i) {
      where += (i ? " and " : "") + quote(key[i].name) + " = ?";
      params.push_back({row.key[i], key[i].sql_type});
    }
    for (size_t i = 0; i < m; ++i) {
      where += " and " + Guard(dialect, columns[i].sql_type, quote(columns[i].name), "?",
                               row.held[i].is_null());
      if (!row.held[i].is_null()) params.push_back({row.held[i], columns[i].sql_type});
    }
    if (dialect == Dialect::kSqlServer) {
      sql = SqlServerBatch(integer_key ? "bigint" : "sql_variant",
                           "update " + table + " set " + set + " output inserted." + key0 +
                               " into #written_rows where " + where,
                           "select 1");
    } else if (dialect == Dialect::kPostgres) {
      sql = "update " + table + " set " + set + " where " + where + " returning 1";
    } else {
      sql = "update " + table + " set " + set + " where " + where;
      update->answer = GuardedUpdate::Answer::kRowCount;
    }
    return Status::Ok();
  }

  if (dialect == Dialect::kOther ||
      (dialect == Dialect::kSqlite && !SqliteUpdatesFrom(dbms_version)))
    return Status::Usage("update rows", "the engine cannot update from a list of values");
  if (!integer_key)
    return Status::Usage("update rows", "table " + table_name + " has not one integer key");

  // The values list's columns: the key, the new values, then the held ones.
  // SQLite names them column1, column2, ...; the others take the names given.
  const auto v = [&](size_t position) {
    return dialect == Dialect::kSqlite ? "v.column" + std::to_string(position + 1)
                                       : "v.c" + std::to_string(position);
  };
  const auto placeholder = [&](int16_t sql_type) -> std::string {
    const std::string type = dialect == Dialect::kPostgres ? PostgresType(sql_type) : "";
    return type.empty() ? "?" : "cast(? as " + type + ")";
  };
  std::string names, values;
  for (size_t p = 0; p < 1 + 2 * m; ++p) names += (p ? ", c" : "c") + std::to_string(p);
  for (const GuardedRow& row : rows) {
    values += values.empty() ? "(" : ", (";
    values += placeholder(key[0].sql_type);
    params.push_back({row.key[0], key[0].sql_type});
    for (size_t i = 0; i < m; ++i) {
      values += ", " + placeholder(columns[i].sql_type);
      params.push_back({row.values[i], columns[i].sql_type});
    }
    for (size_t i = 0; i < m; ++i) {
      values += ", " + placeholder(columns[i].sql_type);
      params.push_back({row.held[i], columns[i].sql_type});
    }
    values += ")";
  }
  // SQL Server's rows are named by the table itself: the test server refuses
  // an alias for the table an OUTPUT INTO writes from, and SQL Server takes both.
  const std::string t = dialect == Dialect::kSqlServer ? table : "t";
  std::string set, where = t + "." + key0 + " = " + v(0);
  for (size_t i = 0; i < m; ++i) {
    const std::string name = quote(columns[i].name);
    set += (i ? ", " : "") + name + " = " + v(1 + i);
    where += " and " + Guard(dialect, columns[i].sql_type, t + "." + name, v(1 + m + i), false);
  }
  if (dialect == Dialect::kSqlServer) {
    sql = SqlServerBatch("bigint",
                         "update " + table + " set " + set + " output inserted." + key0 +
                             " into #written_rows from (values " + values + ") as v(" + names +
                             ") where " + where,
                         "select k");
  } else if (dialect == Dialect::kPostgres) {
    sql = "update " + table + " as t set " + set + " from (values " + values + ") as v(" + names +
          ") where " + where + " returning t." + key0;
  } else {
    // SQLite's ODBC driver hands no rows back from an update, RETURNING or not.
    sql = "update " + table + " as t set " + set + " from (values " + values + ") as v where " +
          where;
    update->answer = GuardedUpdate::Answer::kRowCount;
  }
  return Status::Ok();
}
