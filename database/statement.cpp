#include "database/statement.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "database/connection_impl.h"

Statement::Statement(Connection& connection) : connection_(*connection.impl_) {}

const StatementBounds& Statement::bounds() const {
  return connection_.bounds;
}

void Statement::CountRow() {
  ++connection_.rows_fetched;
}

std::string ByteAmount(uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Nothing of the value is said: it may be anything the server sent.
static Status ValueTooLarge(uint64_t bound) {
  return Status::TooLarge("read column", "a value is larger than the " + ByteAmount(bound) +
                                             " one value may take; nothing of it is shown");
}

Statement::~Statement() {
  WireBound bound(deadline_);
  handle_.Reset();
}

void Statement::StartBound() {
  if (connection_.alive) connection_.alive();
  deadline_ = connection_.StatementDeadline();
}

// The most one call of a statement (an execution, a row, a value) may
// receive on the wire: a row of a few values each within the agent's cap.
uint64_t Statement::MostBytesACall() const {
  const int64_t value = connection_.bounds.max_value_bytes;
  // Only TDS hands rows out as they come: other drivers take a whole
  // result at its execution, which the rows' own bounds then limit.
  if (connection_.dialect != Dialect::kSqlServer) return 0;
  return value > 0 ? 4 * static_cast<uint64_t>(value) : 0;
}

Status Statement::Failed(const WireBound& bound, const char* operation) const {
  if (!bound.refused().empty()) return ClearTextRefused(operation, bound.refused());
  if (bound.too_large())
    return Status::TooLarge(operation,
                            "the server sent more than " + ByteAmount(MostBytesACall()) +
                                " for one row, four times what one value may take; the link was "
                                "closed, and nothing of it is shown");
  if (bound.cut()) return connection_.PastBound(operation);
  return odbc::Diagnose(handle_, operation);
}

bool IsDateTimeType(SQLSMALLINT t) {
  return t == SQL_TYPE_TIMESTAMP || t == SQL_TYPE_DATE || t == SQL_TIMESTAMP || t == SQL_DATE ||
         t == SQL_DATETIME;
}

bool IsTextType(SQLSMALLINT t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR ||
         t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

bool IsLongTextType(SQLSMALLINT t) {
  return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR;
}

Status Statement::Ensure(const char* operation) {
  if (handle_) return Status::Ok();
  if (!connection_.open) return Status::Database(operation, "08003", "connection not open");
  if (Status s = handle_.Allocate(connection_.dbc.get(), operation); !s.ok()) return s;
  // A driver that cannot bound a statement is used without the bound.
  if (connection_.bounds.statement_timeout_seconds > 0)
    SQLSetStmtAttrW(handle_.get(), SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(
                        static_cast<SQLULEN>(connection_.bounds.statement_timeout_seconds)),
                    0);
  return Status::Ok();
}

Status Statement::Bind(const std::vector<Param>& params) {
  SQLFreeStmt(handle_.get(), SQL_RESET_PARAMS);
  texts_.clear();
  stamps_.clear();
  indicators_.assign(params.size(), 0);
  texts_.reserve(params.size());
  stamps_.reserve(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const Value& v = params[i].value;
    const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (v.is_datetime()) {
      const DateTime& d = v.datetime();
      SQL_TIMESTAMP_STRUCT ts{};
      ts.year = static_cast<SQLSMALLINT>(d.year);
      ts.month = static_cast<SQLUSMALLINT>(d.month);
      ts.day = static_cast<SQLUSMALLINT>(d.day);
      ts.hour = static_cast<SQLUSMALLINT>(d.hour);
      ts.minute = static_cast<SQLUSMALLINT>(d.minute);
      ts.second = static_cast<SQLUSMALLINT>(d.second);
      ts.fraction = d.fraction;
      stamps_.push_back(ts);
      rc = SQLBindParameter(handle_.get(), number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                            SQL_TYPE_TIMESTAMP, 27, 7, &stamps_.back(), 0, &indicators_[i]);
    } else {
      texts_.push_back(odbc::Wide(v.text()));
      std::vector<SQLWCHAR>& buffer = texts_.back();
      const SQLULEN chars = buffer.size() - 1;
      SQLSMALLINT sql_type = params[i].sql_type;
      // A text past 4000 UTF-16 units goes as a long type whatever its
      // column reports (nvarchar(max) reads as SQL_WVARCHAR): FreeTDS
      // declares a SQL_WVARCHAR nvarchar(4000) and silently cuts it to
      // 8000 bytes, and Microsoft's drivers refuse such a bind.
      if (chars > 4000 && (sql_type == 0 || IsTextType(sql_type)))
        sql_type = SQL_WLONGVARCHAR;
      else if (sql_type == 0 || (IsTextType(sql_type) && sql_type != SQL_WLONGVARCHAR))
        sql_type = SQL_WVARCHAR;
      // Texts up to 4000 characters are declared nvarchar(4000) whatever
      // their length, so that SQL Server keeps one plan for a statement
      // prepared once and run with many values.
      SQLULEN size = chars == 0 ? 1 : chars;
      if ((sql_type == SQL_WVARCHAR || sql_type == SQL_VARCHAR) && chars <= 4000) size = 4000;
      indicators_[i] = v.is_null() ? SQL_NULL_DATA : static_cast<SQLLEN>(chars * sizeof(SQLWCHAR));
      rc = SQLBindParameter(handle_.get(), number, SQL_PARAM_INPUT, SQL_C_WCHAR, sql_type, size, 0,
                            buffer.data(), static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)),
                            &indicators_[i]);
    }
    if (!odbc::Succeeded(rc)) return odbc::Diagnose(handle_, "bind parameter");
  }
  return Status::Ok();
}

Status Statement::Prepare(const std::string& sql) {
  if (Status s = Ensure("prepare"); !s.ok()) return s;
  if (connection_.observer) connection_.observer(sql);
  std::vector<SQLWCHAR> text = odbc::Wide(sql);
  StartBound();
  WireBound bound(deadline_, MostBytesACall());
  if (!odbc::Succeeded(SQLPrepareW(handle_.get(), text.data(), SQL_NTS)))
    return Failed(bound, "prepare");
  return Status::Ok();
}

static bool ExecutionSucceeded(SQLRETURN rc) {
  // An UPDATE or DELETE that touches no row answers SQL_NO_DATA.
  return odbc::Succeeded(rc) || rc == SQL_NO_DATA;
}

Status Statement::ExecutePrepared(const std::vector<Param>& params) {
  if (!handle_) return Status::Usage("execute", "statement not prepared");
  CloseCursor();
  if (Status s = Bind(params); !s.ok()) return s;
  ++connection_.statements_sent;
  StartBound();
  WireBound bound(deadline_, MostBytesACall());
  const SQLRETURN rc = SQLExecute(handle_.get());
  if (!ExecutionSucceeded(rc)) return Failed(bound, "execute");
  no_result_ = rc == SQL_NO_DATA;
  return Status::Ok();
}

Status Statement::ExecuteDirect(const std::string& sql, const std::vector<Param>& params) {
  if (Status s = Ensure("execute"); !s.ok()) return s;
  CloseCursor();
  if (Status s = Bind(params); !s.ok()) return s;
  if (connection_.observer) connection_.observer(sql);
  std::vector<SQLWCHAR> text = odbc::Wide(sql);
  ++connection_.statements_sent;
  StartBound();
  WireBound bound(deadline_, MostBytesACall());
  const SQLRETURN rc = SQLExecDirectW(handle_.get(), text.data(), SQL_NTS);
  if (!ExecutionSucceeded(rc)) return Failed(bound, "execute");
  no_result_ = rc == SQL_NO_DATA;
  return Status::Ok();
}

Status Statement::PrimaryKeys(const std::string& table) {
  if (Status s = Ensure("primary key"); !s.ok()) return s;
  std::vector<SQLWCHAR> name = odbc::Wide(table);
  StartBound();
  WireBound bound(deadline_, MostBytesACall());
  if (!odbc::Succeeded(
          SQLPrimaryKeysW(handle_.get(), nullptr, 0, nullptr, 0, name.data(), SQL_NTS)))
    return Failed(bound, "primary key");
  return Status::Ok();
}

Status Statement::Columns(const std::string& table, const std::string& column) {
  if (Status s = Ensure("columns"); !s.ok()) return s;
  std::vector<SQLWCHAR> table_name = odbc::Wide(table), column_name = odbc::Wide(column);
  StartBound();
  WireBound bound(deadline_, MostBytesACall());
  if (!odbc::Succeeded(SQLColumnsW(handle_.get(), nullptr, 0, nullptr, 0, table_name.data(),
                                   SQL_NTS, column_name.data(), SQL_NTS)))
    return Failed(bound, "columns");
  return Status::Ok();
}

Status Statement::RowCount(int64_t* count) {
  SQLLEN n = 0;
  WireBound bound(deadline_, MostBytesACall());
  if (!odbc::Succeeded(SQLRowCount(handle_.get(), &n))) return Failed(bound, "row count");
  *count = n;
  return Status::Ok();
}

Status Statement::NextResult(bool* more) {
  if (no_result_) {
    *more = false;
    return Status::Ok();
  }
  WireBound bound(deadline_, MostBytesACall());
  const SQLRETURN rc = SQLMoreResults(handle_.get());
  *more = odbc::Succeeded(rc);
  if (rc == SQL_NO_DATA || *more) return Status::Ok();
  return Failed(bound, "next result");
}

Status Statement::DescribeColumns(std::vector<ColumnInfo>* columns) {
  columns->clear();
  if (no_result_) return Status::Ok();
  SQLSMALLINT count = 0;
  WireBound bound(deadline_, MostBytesACall());
  if (!odbc::Succeeded(SQLNumResultCols(handle_.get(), &count)))
    return Failed(bound, "describe result");
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    SQLWCHAR name[256] = {0};
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!odbc::Succeeded(SQLDescribeColW(handle_.get(), i, name, 256, &name_length, &type, &size,
                                         &digits, &nullable)))
      return Failed(bound, "describe column");
    columns->push_back({odbc::Narrow(name), type, size});
  }
  return Status::Ok();
}

Status Statement::Fetch(bool* has_row) {
  WireBound bound(deadline_, MostBytesACall());
  SQLRETURN rc = SQLFetch(handle_.get());
  if (rc == SQL_NO_DATA) {
    *has_row = false;
    return Status::Ok();
  }
  if (!odbc::Succeeded(rc)) return Failed(bound, "fetch");
  *has_row = true;
  return Status::Ok();
}

Status Statement::GetValue(SQLUSMALLINT index, SQLSMALLINT sql_type, Value* out) {
  WireBound bound(deadline_, MostBytesACall());
  if (IsDateTimeType(sql_type)) {
    SQL_TIMESTAMP_STRUCT ts{};
    SQLLEN indicator = 0;
    SQLRETURN rc =
        SQLGetData(handle_.get(), index, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator);
    if (!odbc::Succeeded(rc)) {
      // A value the driver cannot read as a date-time holds no time of day.
      *out = Value();
      return Status::Ok();
    }
    if (indicator == SQL_NULL_DATA) {
      *out = Value();
    } else {
      *out = Value(DateTime{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                            static_cast<unsigned>(ts.fraction)});
    }
    return Status::Ok();
  }
  // Read a piece at a time, so that a value past the cap is refused
  // having held no more of it than the cap.
  const uint64_t most =
      static_cast<uint64_t>(std::max<int64_t>(connection_.bounds.max_value_bytes, 0));
  std::u16string text;
  // A first piece of 2048 characters; once the driver has told the length
  // still to come, the rest in one piece of that size: some drivers convert
  // the whole rest of a value at every call. Most values fit the first,
  // which costs no allocation.
  SQLWCHAR first[2048];
  std::vector<SQLWCHAR> rest;
  SQLWCHAR* buffer = first;
  size_t size = sizeof first / sizeof *first;
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(handle_.get(), index, SQL_C_WCHAR, buffer,
                              static_cast<SQLLEN>(size * sizeof(SQLWCHAR)), &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!odbc::Succeeded(rc)) return Failed(bound, "read column");
    if (indicator == SQL_NULL_DATA) {
      *out = Value();
      return Status::Ok();
    }
    // The length still to come, when the driver knows it.
    const uint64_t left = indicator == SQL_NO_TOTAL ? 0 : static_cast<uint64_t>(indicator);
    if (text.size() * sizeof(SQLWCHAR) + left > most) return ValueTooLarge(most);
    const size_t capacity = size - 1;
    const bool truncated =
        indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(SQLWCHAR) > capacity;
    const size_t got = truncated ? capacity : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
    text.append(reinterpret_cast<const char16_t*>(buffer), got);
    if (text.size() * sizeof(SQLWCHAR) > most) return ValueTooLarge(most);
    if (rc == SQL_SUCCESS || !truncated) break;
    // Within the cap, as checked above.
    if (left > 0 && rest.empty()) {
      rest.resize((left - got * sizeof(SQLWCHAR)) / sizeof(SQLWCHAR) + 2);
      buffer = rest.data();
      size = rest.size();
    }
  }
  *out = Value(odbc::Narrow(reinterpret_cast<const SQLWCHAR*>(text.data()), text.size()));
  return Status::Ok();
}

void Statement::CloseCursor() {
  WireBound bound(deadline_, MostBytesACall());
  if (handle_) SQLFreeStmt(handle_.get(), SQL_CLOSE);
}
