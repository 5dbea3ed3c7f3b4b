#include "customers/customer_lookup.h"

#include <cstdlib>

#include "customers/customer_table.h"
#include "customers/like_pattern.h"
#include "utilities/ascii.h"

namespace {

// SQL Server's own way to take a wildcard literally is to put it in
// brackets; its ESCAPE clause is not read alike by every server that speaks
// its dialect. The other engines know no brackets and take a backslash.
bool BracketsWildcards(Dialect dialect) {
  return dialect == Dialect::kSqlServer;
}

std::string FullLookupSql(Dialect dialect) {
  if (dialect == Dialect::kSqlServer)
    return "select top 1 Name from " + CustomerTable(dialect) + "  where   CustomData  Like ?";
  return "select Name from Entities where CustomData like ? escape '\\' limit 1";
}

// By number: every customer whose CustomData may hold the number, first by
// key, for the agent to read. The pattern holds only digits and wildcards.
std::string NumberLookupSql(Connection& db, const std::vector<std::string>& key_columns) {
  std::string sql =
      "select Name, CustomData from " + CustomerTable(db.dialect()) + " where CustomData like ?";
  for (size_t c = 0; c < key_columns.size(); ++c)
    sql += (c ? ", " : " order by ") + db.QuoteIdentifier(key_columns[c]);
  return sql;
}

// Every customer holding the number holds its digits in order, whatever
// stands between them, and LIKE finds those under any collation.
Value DigitsInOrder(const std::string& significant) {
  std::string pattern = "%";
  for (char digit : DigitsOf(significant)) {
    pattern += digit;
    pattern += '%';
  }
  return Value(pattern);
}

Value Pattern(const std::string& caller, Dialect dialect) {
  return Value(
      "%" + (BracketsWildcards(dialect) ? BracketLikeWildcards(caller) : EscapeLike(caller)) + "%");
}

FoundName NameOf(const Value& v) {
  return v.is_null() ? Value() : Value(Trim(v.text()));
}

// The listed customers, as a condition on the columns `columns` of the
// table named `table` in the statement.
std::string Listed(Connection& db, const std::string& table,
                   const std::vector<std::string>& columns, size_t keys) {
  std::string sql = "(";
  if (columns.size() == 1) {
    sql += table + "." + db.QuoteIdentifier(columns[0]) + " in (";
    for (size_t k = 0; k < keys; ++k) sql += k ? ", ?" : "?";
    sql += ")";
  } else {
    for (size_t k = 0; k < keys; ++k) {
      sql += k ? " or (" : "(";
      for (size_t c = 0; c < columns.size(); ++c)
        sql += (c ? " and " : "") + table + "." + db.QuoteIdentifier(columns[c]) + " = ?";
      sql += ")";
    }
  }
  return sql + ")";
}

// The callers are numbered rows of a table of values, joined with the listed
// customers: one statement answers for all of them. SQL Server takes such a
// table only as a derived table, SQLite only as a common table expression.
// Where held customers are read past, a last row (its caller null) counts
// the listed customers read, so that a caller left without a customer is
// told from one whose customer was held; the keys are bound twice then
// (SQL Server takes 2 100 parameters, beyond twice kMaxKeyValues and
// kCallersPerStatement).
//
// By number, each row brings the customer's CustomData too, and the rows come
// by caller and then by key, so that the first that holds the number is the
// first by key.
std::string AmongSql(Connection& db, size_t callers, const std::vector<std::string>& columns,
                     size_t keys, bool by_number) {
  std::string values = "values ";
  for (size_t i = 0; i < callers; ++i) values += (i ? ", (" : "(") + std::to_string(i) + ", ?)";
  const std::string customers = CustomerTable(db.dialect(), "e");
  const bool counted = ReadsPastHeldCustomers(db.dialect());
  std::string selected = "w.i, e.Name" + std::string(counted ? ", null" : "");
  std::string count_row = "null, null, count(*)";
  std::string order;
  if (by_number) {
    selected += ", e.CustomData";
    count_row += ", null";
    order = " order by 1";
    size_t position = counted ? 4 : 3;
    for (const std::string& column : columns) {
      selected += ", e." + db.QuoteIdentifier(column);
      count_row += ", null";
      order += ", " + std::to_string(++position);
    }
  }
  std::string sql =
      db.dialect() == Dialect::kSqlite
          ? "with w(i, p) as (" + values + ") select " + selected + " from w, " + customers
          : "select " + selected + " from (" + values + ") as w(i, p), " + customers;
  sql += " where " + Listed(db, "e", columns, keys) + " and e.CustomData like w.p" +
         (BracketsWildcards(db.dialect()) ? "" : " escape '\\'");
  if (counted)
    sql += " union all select " + count_row + " from " + customers + " where " +
           Listed(db, "e", columns, keys);
  return sql + order;
}

}  // namespace

Status CustomerLookup::Find(const std::string& caller, FoundName* name) {
  name->reset();
  if (match_.by_number) return FindNumber(caller, name);
  if (!full_.IsPrepared()) {
    if (Status s = full_.Prepare(db_, FullLookupSql(db_.dialect())); !s.ok()) return s;
  }
  Recordset found;
  if (Status s = full_.Open(&found, {Pattern(caller, db_.dialect())}); !s.ok()) return s;
  if (found.RecordCount() > 0) *name = NameOf(found.Field("Name"));
  return Status::Ok();
}

Status CustomerLookup::FindNumber(const std::string& caller, FoundName* name) {
  const std::string significant = SignificantNumber(caller, match_.rule);
  if (significant.empty()) return Status::Ok();
  if (!full_.IsPrepared()) {
    std::vector<std::string> key_columns;  // none: no key to take the first by
    if (Status s = db_.PrimaryKey("Entities", &key_columns); !s.ok()) return s;
    if (Status s = full_.Prepare(db_, NumberLookupSql(db_, key_columns)); !s.ok()) return s;
  }
  Recordset found;
  if (Status s = full_.Open(&found, {DigitsInOrder(significant)}); !s.ok()) return s;
  for (; !found.Eof(); found.MoveNext()) {
    if (HoldsNumber(found.FieldAt(1).text(), significant, match_.rule)) {
      *name = NameOf(found.FieldAt(0));
      break;
    }
  }
  return Status::Ok();
}

Status CustomerLookup::FindAmong(const std::vector<std::string>& callers,
                                 const std::vector<std::string>& columns,
                                 const std::vector<CustomerKey>& keys,
                                 std::vector<FoundName>* names, bool* all_read) {
  names->assign(callers.size(), std::nullopt);
  *all_read = true;
  if (callers.empty() || keys.empty()) return Status::Ok();
  if (keys.size() * columns.size() > kMaxKeyValues || callers.size() > kCallersPerStatement)
    return Status::Usage("customer lookup", "too many callers or customers for one statement");
  const bool counted = ReadsPastHeldCustomers(db_.dialect());
  std::vector<Param> params;
  params.reserve(callers.size() + (counted ? 2 : 1) * keys.size() * columns.size());
  std::vector<std::string> numbers;  // by number: each caller's significant number
  for (const std::string& caller : callers) {
    if (!match_.by_number) {
      params.push_back({Pattern(caller, db_.dialect()), 0});
      continue;
    }
    numbers.push_back(SignificantNumber(caller, match_.rule));
    params.push_back({DigitsInOrder(numbers.back()), 0});
  }
  for (int times = counted ? 2 : 1; times > 0; --times)
    for (const CustomerKey& key : keys) params.insert(params.end(), key.begin(), key.end());
  Recordset found;
  Status s = found.Open(db_, AmongSql(db_, callers.size(), columns, keys.size(), match_.by_number),
                        params);
  if (!s.ok()) return s;
  // With several matches any one will do, as with the full lookup: the first
  // is kept. By number, the first that holds it, by key.
  const size_t custom_data = counted ? 3 : 2;
  for (; !found.Eof(); found.MoveNext()) {
    if (counted && found.FieldAt(0).is_null()) {
      int64_t read = 0;
      if (!ParseInteger(found.FieldAt(2), &read))
        return Status::Usage("customer lookup", "unreadable count of customers read");
      *all_read = read >= static_cast<int64_t>(keys.size());
      continue;
    }
    const std::string& i = found.FieldAt(0).text();
    char* end = nullptr;
    const unsigned long index = std::strtoul(i.c_str(), &end, 10);
    if (i.empty() || *end != '\0' || index >= callers.size())
      return Status::Usage("customer lookup", "unexpected caller number " + i);
    if ((*names)[index]) continue;
    if (match_.by_number &&
        !HoldsNumber(found.FieldAt(custom_data).text(), numbers[index], match_.rule))
      continue;
    (*names)[index] = NameOf(found.FieldAt(1));
  }
  return Status::Ok();
}

// Every row is counted through the column a search reads, so that the count
// passes the rows the search passes, whichever index holds that column.
Status CustomerLookup::CountReadable(bool* counted, uint64_t* count) {
  *counted = ReadsPastHeldCustomers(db_.dialect());
  *count = 0;
  if (!*counted) return Status::Ok();
  Recordset rows;
  if (Status s = rows.Open(db_, "select count(*) from " + CustomerTable(db_.dialect()) +
                                    " where CustomData like N'%' or CustomData is null");
      !s.ok())
    return s;
  int64_t n = 0;
  if (rows.Eof() || !ParseInteger(rows.FieldAt(0), &n) || n < 0)
    return Status::Usage("customer lookup", "unreadable count of customers");
  *count = static_cast<uint64_t>(n);
  return Status::Ok();
}
