#include "database/recordset.h"

#include <algorithm>
#include <iterator>

#include "database/connection_impl.h"
#include "database/statement.h"
#include "utilities/ascii.h"

static std::vector<Param> Bound(const std::vector<Value>& params) {
  std::vector<Param> bound;
  bound.reserve(params.size());
  for (const Value& v : params) bound.push_back({v, 0});
  return bound;
}

// What one row costs a recordset that keeps it.
static uint64_t KeptBytes(const std::vector<Value>& row) {
  uint64_t bytes = sizeof row + row.size() * sizeof(Value);
  for (const Value& v : row) bytes += v.text().size();
  return bytes;
}

// Fetches every row of the executed `statement`, handing each to `visit`,
// which may take the row's values (`kept`: and keeps them). Past the
// connection's bounds the statement is abandoned: its rows are cancelled
// and the failure names the bound, nothing of the rows.
static Status FetchRows(Statement& statement, const std::vector<ColumnInfo>& columns, bool kept,
                        const std::function<void(std::vector<Value>&)>& visit) {
  const StatementBounds& bounds = statement.bounds();
  const auto abandoned = [&](std::string why) {
    statement.CloseCursor();
    return Status::TooLarge("read rows", std::move(why) + "; the statement was abandoned");
  };
  std::vector<Value> row;
  uint64_t rows = 0, bytes = 0;
  for (;;) {
    if (row.size() != columns.size()) row.assign(columns.size(), Value());
    bool has_row = false;
    if (Status s = statement.Fetch(&has_row); !s.ok()) return s;
    if (!has_row) break;
    if (++rows > static_cast<uint64_t>(bounds.max_rows))
      return abandoned("it brought more than " + std::to_string(bounds.max_rows) + " rows");
    for (size_t i = 0; i < columns.size(); ++i) {
      Status s = statement.GetValue(static_cast<SQLUSMALLINT>(i + 1), columns[i].sql_type, &row[i]);
      if (s.IsTooLarge())
        return abandoned("a value of column " + columns[i].name + " is larger " + "than the " +
                         ByteAmount(bounds.max_value_bytes) +
                         " one value may take, and nothing of it is shown");
      if (!s.ok()) return s;
    }
    if (kept && (bytes += KeptBytes(row)) > static_cast<uint64_t>(bounds.max_kept_bytes))
      return abandoned("its rows take more than the " + ByteAmount(bounds.max_kept_bytes) +
                       " one statement may keep");
    statement.CountRow();
    visit(row);
  }
  statement.CloseCursor();
  return Status::Ok();
}

// The columns of the statement's first result that has rows: a batch's row
// counts and messages may come before it.
static Status DescribeRows(Statement& statement, std::vector<ColumnInfo>* info) {
  for (int result = 0; result < 16; ++result) {
    if (Status s = statement.DescribeColumns(info); !s.ok()) return s;
    if (!info->empty()) return Status::Ok();
    bool more = false;
    if (Status s = statement.NextResult(&more); !s.ok()) return s;
    if (!more) break;
  }
  return Status::Usage("open", "the statement returns no rows");
}

Status Recordset::Open(Connection& connection, const std::string& sql,
                       const std::vector<Value>& params) {
  return Open(connection, sql, Bound(params));
}

Status Recordset::Open(Connection& connection, const std::string& sql,
                       const std::vector<Param>& params) {
  Close();
  Statement statement(connection);
  if (Status s = statement.ExecuteDirect(sql, params); !s.ok()) return s;
  return Fill(connection, statement);
}

Status Recordset::Append(Connection& connection, const std::string& sql,
                         const std::vector<Param>& params) {
  if (!open_) return Open(connection, sql, params);
  Statement statement(connection);
  if (Status s = statement.ExecuteDirect(sql, params); !s.ok()) return s;
  return Fill(connection, statement, true);
}

Status Recordset::Fill(Connection& connection, Statement& statement, bool append) {
  std::vector<ColumnInfo> info;
  if (Status s = DescribeRows(statement, &info); !s.ok()) return s;
  std::vector<Column> columns;
  columns.reserve(info.size());
  for (const ColumnInfo& c : info) columns.push_back({c.name, c.sql_type, c.size});
  if (append) {
    bool same = columns.size() == columns_.size();
    for (size_t i = 0; same && i < columns.size(); ++i)
      same = columns[i].name == columns_[i].name && columns[i].sql_type == columns_[i].sql_type;
    if (!same) return Status::Usage("append rows", "the statement's columns are not those held");
  }
  std::vector<std::vector<Value>> rows;
  Status s = FetchRows(statement, info, true,
                       [&](std::vector<Value>& row) { rows.push_back(std::move(row)); });
  if (!s.ok()) return s;
  if (append) {
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    return Status::Ok();
  }
  connection_ = &connection;
  columns_ = std::move(columns);
  rows_ = std::move(rows);
  position_ = 0;
  open_ = true;
  return Status::Ok();
}

Status ForEachRow(Connection& connection, const std::string& sql, std::vector<int16_t>* types,
                  const std::function<void(const std::vector<Value>& row)>& visit) {
  return ForEachRow(connection, sql, {}, types, visit);
}

Status ForEachRow(Connection& connection, const std::string& sql, const std::vector<Param>& params,
                  std::vector<int16_t>* types,
                  const std::function<void(const std::vector<Value>& row)>& visit) {
  Statement statement(connection);
  if (Status s = statement.ExecuteDirect(sql, params); !s.ok()) return s;
  std::vector<ColumnInfo> info;
  if (Status s = DescribeRows(statement, &info); !s.ok()) return s;
  types->clear();
  for (const ColumnInfo& c : info) types->push_back(c.sql_type);
  return FetchRows(statement, info, false, [&](std::vector<Value>& row) { visit(row); });
}

PreparedQuery::PreparedQuery() = default;
PreparedQuery::~PreparedQuery() = default;

Status PreparedQuery::Prepare(Connection& connection, const std::string& sql) {
  connection_ = &connection;
  statement_ = std::make_unique<Statement>(connection);
  Status s = statement_->Prepare(sql);
  if (!s.ok()) statement_.reset();
  return s;
}

Status PreparedQuery::Open(Recordset* rows, const std::vector<Value>& params) {
  rows->Close();
  if (!statement_) return Status::Usage("open", "the query is not prepared");
  if (Status s = statement_->ExecutePrepared(Bound(params)); !s.ok()) return s;
  return rows->Fill(*connection_, *statement_);
}

void Recordset::Close() {
  open_ = false;
  connection_ = nullptr;
  columns_.clear();
  rows_.clear();
  edits_.clear();
  position_ = 0;
}

void Recordset::MoveNext() {
  edits_.clear();
  if (position_ < rows_.size()) ++position_;
}

void Recordset::MoveTo(size_t index) {
  edits_.clear();
  position_ = std::min(index, rows_.size());
}

const std::vector<Value>& Recordset::Row() const {
  static const std::vector<Value> kNone;
  return Eof() ? kNone : rows_[position_];
}

void Recordset::RestoreRow(std::vector<Value> values) {
  edits_.clear();
  if (!Eof() && values.size() == columns_.size()) rows_[position_] = std::move(values);
}

void Recordset::MoveFirst() {
  edits_.clear();
  position_ = 0;
}

int Recordset::ColumnIndex(const std::string& column) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (SameIgnoringCase(columns_[i].name, column)) return static_cast<int>(i);
  return -1;
}

const Value& Recordset::Field(const std::string& column) const {
  static const Value kNull;
  const int index = ColumnIndex(column);
  if (Eof() || index < 0) return kNull;
  return rows_[position_][index];
}

const Value& Recordset::FieldAt(size_t index) const {
  static const Value kNull;
  if (Eof() || index >= columns_.size()) return kNull;
  return rows_[position_][index];
}

size_t Recordset::TextLimit(size_t index) const {
  if (index >= columns_.size() || !connection_ || connection_->dialect() == Dialect::kSqlite)
    return 0;
  const Column& c = columns_[index];
  // Long types (text, ntext, varchar(max)) are described with the driver's
  // own ceiling, which no enforced limit is. PostgreSQL's driver describes a
  // varchar without a length as 255 long, which then holds here too.
  const bool bounded = c.sql_type == SQL_CHAR || c.sql_type == SQL_VARCHAR ||
                       c.sql_type == SQL_WCHAR || c.sql_type == SQL_WVARCHAR;
  return bounded && c.size > 0 && c.size < (1u << 30) ? static_cast<size_t>(c.size) : 0;
}

Status Recordset::Set(const std::string& column, Value value) {
  if (Eof()) return Status::Usage("set " + column, "no current row");
  const int index = ColumnIndex(column);
  if (index < 0) return Status::Usage("set " + column, "no such column");
  for (auto& edit : edits_) {
    if (edit.first == index) {
      edit.second = std::move(value);
      return Status::Ok();
    }
  }
  edits_.emplace_back(index, std::move(value));
  return Status::Ok();
}

HeldRow Recordset::TakeChanges() {
  HeldRow held{position_, {}};
  if (!Eof())
    for (auto& edit : edits_)
      if (edit.second != rows_[position_][edit.first]) held.edits.push_back(std::move(edit));
  edits_.clear();
  return held;
}

void Recordset::Hold(const HeldRow& held) {
  MoveTo(held.row);
  edits_ = held.edits;
}

bool Recordset::HasChanges() const {
  if (Eof()) return false;
  for (const auto& edit : edits_)
    if (edit.second != rows_[position_][edit.first]) return true;
  return false;
}
