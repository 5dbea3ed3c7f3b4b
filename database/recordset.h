// The rows of one statement, kept on the client: they are all fetched when the
// recordset opens, so other statements can run on the same connection while
// they are walked. The current row can be edited and written back with an
// optimistic update.
#ifndef DATABASE_RECORDSET_H_
#define DATABASE_RECORDSET_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "database/value.h"
#include "utilities/status.h"

class Statement;
struct GuardedRow;
struct GuardedUpdate;

// One row's held values: the row's index and (column index, new value) pairs.
struct HeldRow {
  size_t row = 0;
  std::vector<std::pair<int, Value>> edits;
};

class Recordset {
 public:
  Recordset() = default;
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // Runs `sql` with `params` bound in order and fetches every row; positioned
  // on the first row, or past the end when there is none. On failure the
  // recordset stays closed; a statement that brings more than its
  // connection's bounds allow (rows, one value, all it keeps) fails TooLarge.
  Status Open(Connection& connection, const std::string& sql,
              const std::vector<Value>& params = {});
  Status Open(Connection& connection, const std::string& sql, const std::vector<Param>& params);
  // Runs `sql` and adds its rows after those held, the position kept; a
  // recordset not open opens. Fails, adding nothing, when the statement
  // fails or its columns are not those held.
  Status Append(Connection& connection, const std::string& sql, const std::vector<Param>& params);
  void Close();
  bool IsOpen() const { return open_; }

  bool Eof() const { return !open_ || position_ >= rows_.size(); }
  void MoveNext();
  void MoveFirst();
  size_t RecordCount() const { return rows_.size(); }
  // The current row's index from 0, and moving to the row at `index`.
  size_t Position() const { return position_; }
  void MoveTo(size_t index);
  // The current row's values, and putting values taken so back into it (as
  // after a transaction that wrote them was rolled back).
  const std::vector<Value>& Row() const;
  void RestoreRow(std::vector<Value> values);

  bool HasColumn(const std::string& column) const { return ColumnIndex(column) >= 0; }
  // The index of `column`, letter case ignored; -1 when there is none.
  int ColumnIndex(const std::string& column) const;
  // The current row's value of `column`, letter case ignored; null when there
  // is no such column or no current row.
  const Value& Field(const std::string& column) const;
  // The current row's value of the column at `index` (from 0).
  const Value& FieldAt(size_t index) const;
  size_t ColumnCount() const { return columns_.size(); }
  // The ODBC SQL type of the column at `index`, for binding its values back.
  int16_t ColumnType(size_t index) const { return columns_[index].sql_type; }
  // The most characters a text column at `index` takes, as the engine
  // enforces it; 0 for an unbounded column, one of another type, or an
  // engine that stores any length whatever the declaration says (SQLite).
  size_t TextLimit(size_t index) const;

  // Holds `value` for `column` of the current row until Update or CancelUpdate.
  Status Set(const std::string& column, Value value);
  bool HasPendingEdits() const { return !edits_.empty(); }
  // Some held value differs from what the row holds.
  bool HasChanges() const;

  // Names the table the rows come from, which Update writes to. Drivers
  // cannot be asked: SQL Server's results name no table outside browse mode.
  void SetTable(std::string table) { table_ = std::move(table); }
  // Columns whose values, as read, guard every write besides the written
  // columns' own: the values written were derived from them.
  void GuardWith(std::vector<std::string> columns) { guards_ = std::move(columns); }

  // Writes the held values of the current row to its table: only the
  // columns whose value differs, the row found by its primary key and
  // guarded by those columns' original values. No row matching is a
  // conflict. When no value differs nothing is sent. On any failure the held
  // values are dropped and the row keeps what it had.
  Status Update();
  void CancelUpdate() { edits_.clear(); }

  // The current row's held values that differ from what it holds, taken out:
  // nothing is held afterwards.
  HeldRow TakeChanges();
  // Holds `held`'s values for its row again, which becomes the current row.
  void Hold(const HeldRow& held);

  // Writes several rows' held values in one statement, where the table has
  // one integer key: SQL Server and PostgreSQL say which rows they changed;
  // on SQLite (3.33 and later) the statement stands only when it changed
  // every row. All of `held` set the same columns. Each row is guarded as
  // Update guards it: `written[i]` is false for a row someone else changed
  // or removed, which is left as it is. Fails having written nothing when
  // the engine or table cannot, or the statement fails (a lock held past the
  // bound, a value the table refuses, on SQLite a row changed meanwhile);
  // the rows are then to be written one by one.
  Status UpdateRows(const std::vector<HeldRow>& held, std::vector<bool>* written);

  // Reads `held`'s row again by its key: `*same` is true when it still holds
  // what it held when read in every guarding column and every column `held`
  // sets, so that a write its guard refused was refused by no one else's
  // change. False, with no failure, for a row no longer there.
  Status StillHolds(const HeldRow& held, bool* same);

 private:
  struct Column {
    std::string name;
    int16_t sql_type;
    uint64_t size;  // as the driver describes it
  };

  friend class PreparedQuery;
  // Reads `statement`'s rows in place of those held, or after them.
  Status Fill(Connection& connection, Statement& statement, bool append = false);
  // Writes `held` (one row or several) and says which were written.
  Status Write(const std::vector<HeldRow>& held, std::vector<bool>* written, const char* operation);
  // The statement that writes `held` to the table, each row guarded by the
  // values it held; `rows` are `held` as the statement takes them.
  Status GuardedUpdateOf(const std::vector<HeldRow>& held, const char* operation,
                         std::vector<GuardedRow>* rows, GuardedUpdate* update);

  Connection* connection_ = nullptr;
  bool open_ = false;
  std::vector<Column> columns_;
  std::vector<std::vector<Value>> rows_;
  size_t position_ = 0;
  std::vector<std::pair<int, Value>> edits_;  // (column index, new value) in the order set
  std::string table_;
  std::vector<std::string> guards_;
};

// Runs `sql` and hands each row to `visit` as it is fetched, keeping none, so
// a whole table can be read without holding it. `types` receives the
// columns' ODBC SQL types before the first row. Its rows and each value are
// bounded as Recordset::Open bounds them; what it keeps is the visitor's.
Status ForEachRow(Connection& connection, const std::string& sql, std::vector<int16_t>* types,
                  const std::function<void(const std::vector<Value>& row)>& visit);
// The same with `params` bound in order.
Status ForEachRow(Connection& connection, const std::string& sql, const std::vector<Param>& params,
                  std::vector<int16_t>* types,
                  const std::function<void(const std::vector<Value>& row)>& visit);

// A statement prepared once and run many times, each run's rows read into a
// recordset as Recordset::Open would. It must not outlive the open period of
// its connection, whose closing frees every statement.
class PreparedQuery {
 public:
  PreparedQuery();
  ~PreparedQuery();
  PreparedQuery(const PreparedQuery&) = delete;
  PreparedQuery& operator=(const PreparedQuery&) = delete;

  Status Prepare(Connection& connection, const std::string& sql);
  bool IsPrepared() const { return statement_ != nullptr; }
  // Runs the statement with `params` and fills `rows`; on failure `rows` stays closed.
  Status Open(Recordset* rows, const std::vector<Value>& params);

 private:
  Connection* connection_ = nullptr;
  std::unique_ptr<Statement> statement_;
};

#endif  // DATABASE_RECORDSET_H_
