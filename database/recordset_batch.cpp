// Several rows' write-backs in one statement: a round trip per batch instead
// of one per row, each row still guarded by the values it held.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>

#include "database/recordset.h"
#include "database/statement.h"

namespace {

// SQLite updates from a values list from 3.33 on.
bool SqliteUpdatesFrom(const std::string& version) {
  int major = 0, minor = 0;
  return std::sscanf(version.c_str(), "%d.%d", &major, &minor) == 2 &&
         (major > 3 || (major == 3 && minor >= 33));
}

// PostgreSQL's type for a value bound as `sql_type`: a VALUES list has no
// column to take it from.
std::string PostgresType(int16_t sql_type) {
  if (IsIntegerType(sql_type)) return "bigint";
  if (IsDateTimeType(sql_type)) return "timestamp";
  if (sql_type == SQL_CHAR || sql_type == SQL_VARCHAR || sql_type == SQL_LONGVARCHAR ||
      sql_type == SQL_WCHAR || sql_type == SQL_WVARCHAR || sql_type == SQL_WLONGVARCHAR)
    return "text";
  return "";
}

}  // namespace

Status Recordset::UpdateRows(const std::vector<HeldRow>& held, std::vector<bool>* written) {
  written->assign(held.size(), false);
  if (held.empty()) return Status::Ok();
  if (!open_ || table_.empty())
    return Status::Usage("update rows", "no table named for these rows");
  Connection& c = *connection_;
  const Dialect dialect = c.dialect();
  if (dialect == Dialect::kOther ||
      (dialect == Dialect::kSqlite && !SqliteUpdatesFrom(c.dbms_version())))
    return Status::Usage("update rows", "the engine cannot say which rows a statement changed");
  std::vector<std::string> key;
  if (Status s = c.PrimaryKey(table_, &key); !s.ok()) return s.Of("update rows");
  const int key_index = key.size() == 1 ? ColumnIndex(key[0]) : -1;
  if (key_index < 0 || !IsIntegerType(columns_[key_index].sql_type))
    return Status::Usage("update rows",
                         "table " + table_ + " has not one integer key among the rows");
  std::vector<int> columns;
  for (const auto& edit : held[0].edits) columns.push_back(edit.first);
  for (const HeldRow& h : held) {
    if (h.edits.size() != columns.size() || h.row >= rows_.size())
      return Status::Usage("update rows", "the rows do not set the same columns");
    for (size_t i = 0; i < columns.size(); ++i)
      if (h.edits[i].first != columns[i])
        return Status::Usage("update rows", "the rows do not set the same columns");
  }
  if (columns.empty()) return Status::Usage("update rows", "nothing to write");

  // The values list's columns: the key, the new values, then the old ones.
  // SQLite names them column1, column2, ...; the others take the names given.
  const size_t m = columns.size();
  const auto v = [&](size_t position) {
    return dialect == Dialect::kSqlite ? "v.column" + std::to_string(position + 1)
                                       : "v.c" + std::to_string(position);
  };
  std::string names;
  for (size_t p = 0; p < 1 + 2 * m; ++p) names += (p ? ", c" : "c") + std::to_string(p);
  const auto placeholder = [&](int16_t sql_type) -> std::string {
    const std::string type = dialect == Dialect::kPostgres ? PostgresType(sql_type) : "";
    return type.empty() ? "?" : "cast(? as " + type + ")";
  };
  std::vector<Param> params;
  std::string values;
  for (const HeldRow& h : held) {
    const std::vector<Value>& row = rows_[h.row];
    values += values.empty() ? "(" : ", (";
    values += placeholder(columns_[key_index].sql_type);
    params.push_back({row[key_index], columns_[key_index].sql_type});
    for (const auto& edit : h.edits) {
      values += ", " + placeholder(columns_[edit.first].sql_type);
      params.push_back({edit.second, columns_[edit.first].sql_type});
    }
    for (int column : columns) {
      values += ", " + placeholder(columns_[column].sql_type);
      params.push_back({row[column], columns_[column].sql_type});
    }
    values += ")";
  }

  const bool plain = std::all_of(table_.begin(), table_.end(),
                                 [](unsigned char ch) { return std::isalnum(ch) || ch == '_'; });
  const std::string table = plain ? table_ : c.QuoteIdentifier(table_);
  const std::string key_column = c.QuoteIdentifier(columns_[key_index].name);
  std::string set, where = "t." + key_column + " = " + v(0);
  for (size_t i = 0; i < m; ++i) {
    const Column& column = columns_[columns[i]];
    const std::string name = c.QuoteIdentifier(column.name);
    set += (i ? ", " : "") + name + " = " + v(1 + i);
    // The row still holds what it held when read, null included. SQL Server
    // compares its legacy long text types only once cast.
    std::string theirs = "t." + name, ours = v(1 + m + i);
    if (dialect == Dialect::kSqlServer && IsLongTextType(column.sql_type)) {
      theirs = "cast(" + theirs + " as nvarchar(max))";
      ours = "cast(" + ours + " as nvarchar(max))";
    }
    where += " and (" + theirs + " = " + ours + " or (t." + name + " is null and " + v(1 + m + i) +
             " is null))";
  }
  std::string sql;
  if (dialect == Dialect::kSqlServer)
    sql = "update t set " + set + " from " + table + " t, (values " + values + ") as v(" + names +
          ") where " + where;
  else if (dialect == Dialect::kPostgres)
    sql = "update " + table + " as t set " + set + " from (values " + values + ") as v(" + names +
          ") where " + where + " returning t." + key_column;
  else
    sql = "update " + table + " as t set " + set + " from (values " + values + ") as v where " +
          where;

  // SQLite's ODBC driver hands no rows back from an update, RETURNING or
  // not. SQL Server refuses OUTPUT without INTO on a table with a trigger,
  // and some servers pay for OUTPUT row by row. There the batch goes in a
  // transaction that stands only when every row was written, and otherwise
  // is undone for the rows to go one by one.
  if (dialect != Dialect::kPostgres) {
    if (Status s = c.BeginTransaction(); !s.ok()) return s.Of("update rows");
    Statement statement(c);
    int64_t affected = -1;
    Status s = statement.ExecuteDirect(sql, params);
    if (s.ok()) s = statement.RowCount(&affected);
    const bool all = s.ok() && affected == static_cast<int64_t>(held.size());
    if (Status end = c.EndTransaction(all); all && !end.ok()) s = end;
    if (!s.ok()) return s.Of("update rows");
    if (!all)
      return Status::Conflict("update rows", "a row was changed or removed by someone else");
    written->assign(held.size(), true);
  } else {
    Recordset changed;
    if (Status s = changed.Open(c, sql, params); !s.ok()) return s.Of("update rows");
    std::unordered_map<std::string, size_t> by_key;
    for (size_t i = 0; i < held.size(); ++i) by_key[rows_[held[i].row][key_index].text()] = i;
    for (; !changed.Eof(); changed.MoveNext())
      if (auto it = by_key.find(changed.FieldAt(0).text()); it != by_key.end())
        (*written)[it->second] = true;
  }
  for (size_t i = 0; i < held.size(); ++i)
    if ((*written)[i])
      for (const auto& edit : held[i].edits) rows_[held[i].row][edit.first] = edit.second;
  return Status::Ok();
}
