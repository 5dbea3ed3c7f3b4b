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
  if (IsTextType(sql_type)) return "text";
  return "";
}

// SQL Server's own date-time types, which ODBC names no C type for: its
// drivers read them as text and cannot bind that text back as the type.
constexpr int16_t kSqlServerTime = -154;            // SQL_SS_TIME2
constexpr int16_t kSqlServerDateTimeOffset = -155;  // SQL_SS_TIMESTAMPOFFSET

// The type name of such a column, which its text is cast to; empty for others.
std::string ReadAsText(Dialect dialect, int16_t sql_type) {
  if (dialect != Dialect::kSqlServer) return "";
  if (sql_type == kSqlServerTime) return "time";
  if (sql_type == kSqlServerDateTimeOffset) return "datetimeoffset";
  return "";
}

// How often the condition that a column holds a value names that value.
size_t TimesNamed(Dialect dialect, const GuardedColumn& column) {
  return dialect == Dialect::kSqlServer &&
                 (IsDateTimeType(column.sql_type) || column.sql_type == kSqlServerDateTimeOffset)
             ? 2
             : 1;
}

// The type a column's value is bound as: the text of one read as text.
int16_t BoundType(Dialect dialect, const GuardedColumn& column) {
  return ReadAsText(dialect, column.sql_type).empty() ? column.sql_type : SQL_WVARCHAR;
}

// `theirs` = `ours`, exactly for a text: a column's collation may ignore
// letter case, accents or trailing blanks, which would let a row changed
// meanwhile pass. SQL Server compares the texts' UTF-16 bytes (its legacy
// long types, and the value its legacy driver sends as ntext, only compare
// once cast), each with a last byte of its own, since binary comparison pads
// the shorter side with zeros; PostgreSQL and SQLite their binary collations.
std::string Same(Dialect dialect, const GuardedColumn& column, const std::string& theirs,
                 const std::string& ours) {
  const int16_t sql_type = column.sql_type;
  if (const std::string type = ReadAsText(dialect, sql_type); !type.empty()) {
    // Exact, the offset included: two offsets of one instant compare equal.
    const std::string cast = "cast(" + ours + " as " + type + ")";
    if (sql_type == kSqlServerTime) return theirs + " = " + cast;
    return "(" + theirs + " = " + cast + " and datepart(tzoffset, " + theirs +
           ") = datepart(tzoffset, " + cast + "))";
  }
  if (IsDateTimeType(sql_type)) {
    // Within 4 ms: a datetime travels in 1/300 s, rounded on the way out and
    // again on the way back, and a server may hold digits the link does not
    // carry, so a date-time read and sent back need not equal itself, nor
    // stay in its second, and a call would be refused for good. SQLite keeps
    // date-times as text of any form, which its driver does not give back alike.
    if (dialect == Dialect::kSqlServer)
      return theirs + " between dateadd(millisecond, -4, " + ours +
             ") and dateadd(millisecond, 4, " + ours + ")";
    if (dialect == Dialect::kSqlite) return "datetime(" + theirs + ") = datetime(" + ours + ")";
    return theirs + " = " + ours;
  }
  if (!IsTextType(sql_type)) return theirs + " = " + ours;
  if (dialect == Dialect::kSqlServer) {
    const auto bytes = [](const std::string& text) {
      return "cast(cast(" + text + " as nvarchar(max)) as varbinary(max)) + 0x01";
    };
    return bytes(theirs) + " = " + bytes(ours);
  }
  if (dialect == Dialect::kPostgres) return theirs + " collate \"C\" = " + ours;
  if (dialect == Dialect::kSqlite) return theirs + " = " + ours + " collate binary";
  return theirs + " = " + ours;
}

// The condition that column `theirs` still holds `ours`, null included;
// `ours_null` when `ours` is known to be null as the statement is made.
std::string Guard(Dialect dialect, const GuardedColumn& column, const std::string& theirs,
                  const std::string& ours, bool ours_null) {
  if (ours_null) return theirs + " is null";
  const std::string same = Same(dialect, column, theirs, ours);
  if (ours == "?") return same;
  return "(" + same + " or (" + theirs + " is null and " + ours + " is null))";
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

// What every form of the statement needs to know.
struct Shape {
  Dialect dialect;
  std::string table;  // as written in the statement
  std::string key0;   // the first key column, quoted
  bool integer_key;
  const std::vector<GuardedColumn>& key;
  const std::vector<GuardedColumn>& columns;
  const std::vector<GuardedColumn>& guards;
  const std::function<std::string(const std::string&)>& quote;
};

// One row, found by its whole key: any key will do.
void OneRow(const Shape& shape, const GuardedRow& row, GuardedUpdate* update) {
  std::string& sql = update->sql;
  std::vector<Param>& params = update->params;
  std::string set, where;
  for (size_t i = 0; i < shape.columns.size(); ++i) {
    set += (i ? ", " : "") + shape.quote(shape.columns[i].name) + " = ?";
    params.push_back({row.values[i], BoundType(shape.dialect, shape.columns[i])});
  }
  for (size_t i = 0; i < shape.key.size(); ++i) {
    where += (i ? " and " : "") + shape.quote(shape.key[i].name) + " = ?";
    params.push_back({row.key[i], shape.key[i].sql_type});
  }
  const auto guard = [&](const GuardedColumn& column, const Value& held) {
    where += " and " + Guard(shape.dialect, column, shape.quote(column.name), "?", held.is_null());
    if (held.is_null()) return;
    for (size_t n = TimesNamed(shape.dialect, column); n > 0; --n)
      params.push_back({held, BoundType(shape.dialect, column)});
  };
  for (size_t i = 0; i < shape.columns.size(); ++i) guard(shape.columns[i], row.held[i]);
  for (size_t i = 0; i < shape.guards.size(); ++i) guard(shape.guards[i], row.guarded[i]);
  if (shape.dialect == Dialect::kSqlServer) {
    sql = SqlServerBatch(shape.integer_key ? "bigint" : "sql_variant",
                         "update " + shape.table + " set " + set + " output inserted." +
                             shape.key0 + " into #written_rows where " + where,
                         "select 1");
  } else if (shape.dialect == Dialect::kPostgres) {
    sql = "update " + shape.table + " set " + set + " where " + where + " returning 1";
  } else {
    sql = "update " + shape.table + " set " + set + " where " + where;
    update->answer = GuardedUpdate::Answer::kRowCount;
  }
}

// Several rows from a list of values: the key, the new values, the held
// ones, then those of the columns only guarded.
void ManyRows(const Shape& shape, const std::vector<GuardedRow>& rows, GuardedUpdate* update) {
  const Dialect dialect = shape.dialect;
  const size_t m = shape.columns.size(), g = shape.guards.size();
  // SQLite names the list's columns column1, column2, ...; the others take the names given.
  const auto v = [&](size_t position) {
    return dialect == Dialect::kSqlite ? "v.column" + std::to_string(position + 1)
                                       : "v.c" + std::to_string(position);
  };
  const auto placeholder = [&](int16_t sql_type) -> std::string {
    const std::string type = dialect == Dialect::kPostgres ? PostgresType(sql_type) : "";
    return type.empty() ? "?" : "cast(? as " + type + ")";
  };
  std::vector<Param>& params = update->params;
  std::string names, values;
  for (size_t p = 0; p < 1 + 2 * m + g; ++p) names += (p ? ", c" : "c") + std::to_string(p);
  for (const GuardedRow& row : rows) {
    const auto add = [&](const Value& value, int16_t sql_type) {
      values += (values.empty() || values.back() == '(' ? "" : ", ") + placeholder(sql_type);
      params.push_back({value, sql_type});
    };
    values += values.empty() ? "(" : ", (";
    add(row.key[0], shape.key[0].sql_type);
    for (size_t i = 0; i < m; ++i) add(row.values[i], BoundType(dialect, shape.columns[i]));
    for (size_t i = 0; i < m; ++i) add(row.held[i], BoundType(dialect, shape.columns[i]));
    for (size_t i = 0; i < g; ++i) add(row.guarded[i], BoundType(dialect, shape.guards[i]));
    values += ")";
  }
  // SQL Server's rows are named by the table itself: the test server refuses
  // an alias for the table an OUTPUT INTO writes from, and SQL Server takes both.
  const std::string t = dialect == Dialect::kSqlServer ? shape.table : "t";
  std::string set, where = t + "." + shape.key0 + " = " + v(0);
  for (size_t i = 0; i < m; ++i) {
    const std::string name = shape.quote(shape.columns[i].name);
    set += (i ? ", " : "") + name + " = " + v(1 + i);
    where += " and " + Guard(dialect, shape.columns[i], t + "." + name, v(1 + m + i), false);
  }
  for (size_t i = 0; i < g; ++i)
    where += " and " + Guard(dialect, shape.guards[i], t + "." + shape.quote(shape.guards[i].name),
                             v(1 + 2 * m + i), false);
  std::string& sql = update->sql;
  if (dialect == Dialect::kSqlServer) {
    sql = SqlServerBatch("bigint",
                         "update " + shape.table + " set " + set + " output inserted." +
                             shape.key0 + " into #written_rows from (values " + values + ") as v(" +
                             names + ") where " + where,
                         "select k");
  } else if (dialect == Dialect::kPostgres) {
    sql = "update " + shape.table + " as t set " + set + " from (values " + values + ") as v(" +
          names + ") where " + where + " returning t." + shape.key0;
  } else {
    // SQLite's ODBC driver hands no rows back from an update, RETURNING or not.
    sql = "update " + shape.table + " as t set " + set + " from (values " + values +
          ") as v where " + where;
    update->answer = GuardedUpdate::Answer::kRowCount;
  }
}

}  // namespace

Status MakeGuardedUpdate(Dialect dialect, const std::string& dbms_version,
                         const std::function<std::string(const std::string&)>& quote,
                         const std::string& table_name, const std::vector<GuardedColumn>& key,
                         const std::vector<GuardedColumn>& columns,
                         const std::vector<GuardedRow>& rows, GuardedUpdate* update) {
  return MakeGuardedUpdate(dialect, dbms_version, quote, table_name, key, columns, {}, rows,
                           update);
}

Status MakeGuardedUpdate(Dialect dialect, const std::string& dbms_version,
                         const std::function<std::string(const std::string&)>& quote,
                         const std::string& table_name, const std::vector<GuardedColumn>& key,
                         const std::vector<GuardedColumn>& columns,
                         const std::vector<GuardedColumn>& guards,
                         const std::vector<GuardedRow>& rows, GuardedUpdate* update) {
  *update = GuardedUpdate();
  if (rows.empty() || columns.empty()) return Status::Usage("update", "nothing to write");
  if (key.empty()) return Status::Usage("update", "table " + table_name + " has no primary key");
  for (const GuardedRow& row : rows)
    if (row.key.size() != key.size() || row.values.size() != columns.size() ||
        row.held.size() != columns.size() || row.guarded.size() != guards.size())
      return Status::Usage("update", "the rows do not set the same columns");
  // A plain name stays unquoted, so that each engine folds it as it folds the
  // name in the statement that read the rows.
  const bool plain = std::all_of(table_name.begin(), table_name.end(),
                                 [](unsigned char ch) { return std::isalnum(ch) || ch == '_'; });
  const bool integer_key = key.size() == 1 && IsIntegerType(key[0].sql_type);
  const Shape shape{dialect,
                    plain ? table_name : quote(table_name),
                    quote(key[0].name),
                    integer_key,
                    key,
                    columns,
                    guards,
                    quote};
  if (rows.size() == 1) {
    OneRow(shape, rows[0], update);
    return Status::Ok();
  }
  if (dialect == Dialect::kOther ||
      (dialect == Dialect::kSqlite && !SqliteUpdatesFrom(dbms_version)))
    return Status::Usage("update rows", "the engine cannot update from a list of values");
  if (!integer_key)
    return Status::Usage("update rows", "table " + table_name + " has not one integer key");
  ManyRows(shape, rows, update);
  return Status::Ok();
}
