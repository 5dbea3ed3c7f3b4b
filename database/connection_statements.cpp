// What a connection sends through a statement of its own: kept apart from
// connection.cpp, which the statement code builds on.
#include <string>
#include <vector>

#include "database/connection.h"
#include "database/connection_impl.h"
#include "database/statement.h"
#include "utilities/ascii.h"

Status Connection::Execute(const std::string& sql, const std::vector<Value>& params,
                           int64_t* rows_affected) {
  Statement statement(*this);
  std::vector<Param> bound;
  bound.reserve(params.size());
  for (const Value& v : params) bound.push_back({v, 0});
  if (Status s = statement.ExecuteDirect(sql, bound); !s.ok()) return s;
  if (rows_affected) return statement.RowCount(rows_affected);
  return Status::Ok();
}

Status Connection::AllowsNull(const std::string& table, const std::string& column, bool* allows) {
  Impl& c = *impl_;
  const std::string cached = table + "." + column;
  if (auto it = c.allows_null.find(cached); it != c.allows_null.end()) {
    *allows = it->second;
    return Status::Ok();
  }
  *allows = false;
  // Engines that fold unquoted names keep them in lower case in their catalog.
  for (const auto& [t, n] :
       {std::make_pair(table, column), std::make_pair(AsciiLower(table), AsciiLower(column))}) {
    Statement statement(*this);
    if (Status s = statement.Columns(t, n); !s.ok()) return s;
    bool has_row = false;
    if (Status s = statement.Fetch(&has_row); !s.ok()) return s;
    if (!has_row) continue;
    Value nullable;  // SQL_NO_NULLS, SQL_NULLABLE or SQL_NULLABLE_UNKNOWN
    if (Status s = statement.GetValue(11, SQL_SMALLINT, &nullable); !s.ok()) return s;
    *allows = nullable.text() == std::to_string(SQL_NULLABLE);
    break;
  }
  c.allows_null[cached] = *allows;
  return Status::Ok();
}

Status Connection::PrimaryKey(const std::string& table, std::vector<std::string>* columns) {
  Impl& c = *impl_;
  if (auto it = c.primary_keys.find(table); it != c.primary_keys.end()) {
    *columns = it->second;
    return Status::Ok();
  }
  std::vector<std::string> names = {table};
  const std::string folded = AsciiLower(table);
  // Engines that fold unquoted names keep them in lower case in their catalog.
  if (folded != table) names.push_back(folded);
  columns->clear();
  for (const std::string& name : names) {
    Statement statement(*this);
    if (Status s = statement.PrimaryKeys(name); !s.ok()) return s;
    for (;;) {
      bool has_row = false;
      if (Status s = statement.Fetch(&has_row); !s.ok()) return s;
      if (!has_row) break;
      Value column;
      if (Status s = statement.GetValue(4, SQL_WVARCHAR, &column); !s.ok()) return s;
      columns->push_back(column.text());
    }
    if (!columns->empty()) break;
  }
  // SQL Server hides a table's key from a login that may not read it: no key
  // is believed only of a table the login can read, and asked again until then.
  if (columns->empty()) {
    Statement probe(*this);
    if (Status s = probe.ExecuteDirect("select 1 from " + table + " where 1 = 0", {}); !s.ok())
      return s;
  }
  c.primary_keys[table] = *columns;
  return Status::Ok();
}
