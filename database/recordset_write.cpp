// Writing held values back: one row, or several in one statement, a round
// trip per batch instead of one per row, each row still guarded by the
// values it held.
#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "database/connection_impl.h"
#include "database/guarded_update.h"
#include "database/recordset.h"
#include "database/statement.h"

namespace {

// Runs `update` and collects the first column of every row of its last
// result with columns, the statement's own answer: a trigger may return rows
// of its own before it. Every result is read to the end, so that a failure
// anywhere in a batch is seen and the batch runs whole.
Status ReadWritten(Connection& c, const GuardedUpdate& update, std::vector<std::string>* keys) {
  Statement statement(c);
  if (Status s = statement.ExecuteDirect(update.sql, update.params); !s.ok()) return s;
  for (;;) {
    std::vector<ColumnInfo> columns;
    if (Status s = statement.DescribeColumns(&columns); !s.ok()) return s;
    if (!columns.empty()) {
      // Starting over at each result with columns leaves only the last one's keys. If that last
      // one has no rows, keys ends empty, which the caller takes as nothing written.
      keys->clear();
      for (;;) {
        bool has_row = false;
        if (Status s = statement.Fetch(&has_row); !s.ok()) return s;
        if (!has_row) break;
        Value key;
        if (Status s = statement.GetValue(1, columns[0].sql_type, &key); !s.ok()) return s;
        keys->push_back(key.text());
        statement.CountRow();
      }
    }
    bool more = false;
    if (Status s = statement.NextResult(&more); !s.ok()) return s;
    if (!more) return Status::Ok();
  }
}

// Runs `update`, the statement that writes `rows`, and marks in `written`
// the rows it changed.
Status RunGuardedUpdate(Connection& c, const GuardedUpdate& update,
                        const std::vector<GuardedRow>& rows, std::vector<bool>* written,
                        const char* operation) {
  // How the outcome is learned depends on the statement: it returns the keys of the rows it wrote,
  // or gives only a count. A count can settle one row by itself, but for several it cannot tell
  // which were missed.
  if (update.answer == GuardedUpdate::Answer::kRows) {
    std::vector<std::string> keys;
    if (Status s = ReadWritten(c, update, &keys); !s.ok()) return s.Of(operation);
    // With a single row, any returned key proves the write, so nothing is compared and a key of
    // several columns works as well.
    if (rows.size() == 1) {
      (*written)[0] = !keys.empty();
    } else {
      // Returned keys are matched by the text of the first key column, so the server may answer in
      // any order. This relies on that text differing between the rows of a batch: on a repeat,
      // the later index replaces the earlier.
      std::unordered_map<std::string, size_t> by_key;
      for (size_t i = 0; i < rows.size(); ++i) by_key[rows[i].key[0].text()] = i;
      // A row whose key does not come back stays false in written, and a returned key that belongs
      // to no row is passed over.
      for (const std::string& key : keys)
        if (auto it = by_key.find(key); it != by_key.end()) (*written)[it->second] = true;
    }
  } else if (rows.size() == 1) {
    int64_t affected = 0;
    Statement statement(c);
    if (Status s = statement.ExecuteDirect(update.sql, update.params); !s.ok())
      return s.Of(operation);
    if (Status s = statement.RowCount(&affected); !s.ok()) return s.Of(operation);
    (*written)[0] = affected > 0;
  } else {
    // Only a count says how the batch went: it stands when it changed every
    // row, and is otherwise undone for the rows to go one by one.
    if (Status s = c.BeginTransaction(); !s.ok()) return s.Of(operation);
    Statement statement(c);
    // Starting at -1 keeps a count that was not obtained from matching any batch size.
    int64_t affected = -1;
    Status s = statement.ExecuteDirect(update.sql, update.params);
    if (s.ok()) s = statement.RowCount(&affected);
    // For 5 rows and a count of 4, all is false: the transaction is ended without keeping the 4,
    // and written stays false for all 5.
    const bool all = s.ok() && affected == static_cast<int64_t>(rows.size());
    // A failed commit must be reported, since the rows cannot be taken as written. A failed
    // rollback gives way to the earlier error or the conflict below, unless the connection is
    // lost, which matters more to the caller.
    if (Status end = c.EndTransaction(all); !end.ok() && (all || end.IsConnectionLost())) s = end;
    if (!s.ok()) return s.Of(operation);
    if (!all) return Status::Conflict(operation, "a row was changed or removed by someone else");
    written->assign(rows.size(), true);
  }
  return Status::Ok();
}

}  // namespace

Status Recordset::Update() {
  // Checked before TakeChanges, so that a call without a current row does not use up held values.
  if (Eof()) return Status::Usage("update", "no current row");
  // Whatever happens below, the held values are spent. A value the row
  // already holds is not sent: writing it would change nothing but still
  // cost the table a write, a log record and its triggers.
  HeldRow held = TakeChanges();
  // Besides saving a round trip, this keeps an empty edit list from reaching GuardedUpdateOf,
  // which takes the columns to set from it.
  if (held.edits.empty()) return Status::Ok();
  std::vector<bool> written;
  if (Status s = Write({held}, &written, "update"); !s.ok()) return s;
  if (!written[0])
    return Status::Conflict("update", "the row was changed or removed by someone else");
  return Status::Ok();
}

// Ok does not mean that every row was written: when the statement returns keys, rows that failed
// their guards are only left false in written, so the caller must look there. A batch judged by
// its count returns a conflict instead.
Status Recordset::UpdateRows(const std::vector<HeldRow>& held, std::vector<bool>* written) {
  written->assign(held.size(), false);
  // GuardedUpdateOf reads held[0], so an empty batch has to stop here.
  if (held.empty()) return Status::Ok();
  return Write(held, written, "update rows");
}

Status Recordset::Write(const std::vector<HeldRow>& held, std::vector<bool>* written,
                        const char* operation) {
  written->assign(held.size(), false);
  if (!open_ || table_.empty()) return Status::Usage(operation, "no table named for these rows");
  std::vector<GuardedRow> rows;
  GuardedUpdate update;
  if (Status s = GuardedUpdateOf(held, operation, &rows, &update); !s.ok()) return s;
  if (Status s = RunGuardedUpdate(*connection_, update, rows, written, operation); !s.ok())
    return s;
  // Only rows the server changed take the new values into rows_. The others keep their old ones,
  // which serve as the guards of any later attempt.
  for (size_t i = 0; i < held.size(); ++i)
    if ((*written)[i])
      for (const auto& edit : held[i].edits) rows_[held[i].row][edit.first] = edit.second;
  return Status::Ok();
}

Status Recordset::GuardedUpdateOf(const std::vector<HeldRow>& held, const char* operation,
                                  std::vector<GuardedRow>* rows, GuardedUpdate* update) {
  Connection& c = *connection_;
  std::vector<std::string> key_names;
  if (Status s = c.PrimaryKey(table_, &key_names); !s.ok()) return s.Of(operation);
  std::vector<GuardedColumn> key, columns;
  std::vector<int> key_index;
  // key_index runs parallel to key: the one names the columns for the statement, the other finds
  // their values in each row.
  for (const std::string& name : key_names) {
    const int index = ColumnIndex(name);
    if (index < 0) return Status::Usage(operation, "key column " + name + " is not among the rows");
    key_index.push_back(index);
    key.push_back({columns_[index].name, columns_[index].sql_type});
  }
  // The first row decides which columns the whole batch sets; the loop over the rows below holds
  // the others to the same list.
  for (const auto& edit : held[0].edits)
    columns.push_back({columns_[edit.first].name, columns_[edit.first].sql_type});
  std::vector<GuardedColumn> guards;
  std::vector<int> guard_index;
  for (const std::string& name : guards_) {
    const int index = ColumnIndex(name);
    const bool written = std::any_of(held[0].edits.begin(), held[0].edits.end(),
                                     [&](const auto& edit) { return edit.first == index; });
    // A guard column that is also being set is left out here because its old value already travels
    // in row.held. One that was not read has no value to compare.
    if (index < 0 || written) continue;
    guard_index.push_back(index);
    guards.push_back({columns_[index].name, columns_[index].sql_type});
  }
  rows->reserve(held.size());
  for (const HeldRow& h : held) {
    if (h.row >= rows_.size() || h.edits.size() != columns.size())
      return Status::Usage(operation, "the rows do not set the same columns");
    GuardedRow row;
    // These are still the values as read, because Write stores the new ones only after the
    // statement has succeeded.
    const std::vector<Value>& values = rows_[h.row];
    for (int index : key_index) row.key.push_back(values[index]);
    for (size_t i = 0; i < h.edits.size(); ++i) {
      // Edits are compared position by position, so a row setting columns 2 and 5 does not fit a
      // batch that starts with 5 and 2.
      if (h.edits[i].first != held[0].edits[i].first)
        return Status::Usage(operation, "the rows do not set the same columns");
      row.values.push_back(h.edits[i].second);
      row.held.push_back(values[h.edits[i].first]);
    }
    for (int index : guard_index) row.guarded.push_back(values[index]);
    rows->push_back(std::move(row));
  }
  if (Status s = MakeGuardedUpdate(
          c.dialect(), c.dbms_version(),
          [&](const std::string& name) { return c.QuoteIdentifier(name); }, table_, key, columns,
          guards, *rows, update);
      !s.ok())
    return s.Of(operation);
  return Status::Ok();
}

// Reads the row again by its key and compares the guard columns and those being edited with the
// values held. Ok with same false covers both a changed row and one that is gone; an error status
// means the question could not be answered.
Status Recordset::StillHolds(const HeldRow& held, bool* same) {
  *same = false;
  if (!open_ || table_.empty() || held.row >= rows_.size())
    return Status::Usage("read row again", "no table named for these rows");
  Connection& c = *connection_;
  std::vector<std::string> key_names;
  if (Status s = c.PrimaryKey(table_, &key_names); !s.ok()) return s.Of("read row again");
  std::vector<int> compared;
  for (const std::string& name : guards_)
    if (const int index = ColumnIndex(name); index >= 0) compared.push_back(index);
  // A column that is both guard and edit is selected once.
  for (const auto& edit : held.edits)
    if (std::find(compared.begin(), compared.end(), edit.first) == compared.end())
      compared.push_back(edit.first);
  std::string sql = "select ", where;
  for (size_t i = 0; i < compared.size(); ++i)
    sql += (i ? ", " : "") + c.QuoteIdentifier(columns_[compared[i]].name);
  std::vector<Param> params;
  for (const std::string& name : key_names) {
    const int index = ColumnIndex(name);
    if (index < 0)
      return Status::Usage("read row again", "key column " + name + " is not among the rows");
    where += (where.empty() ? " where " : " and ") + c.QuoteIdentifier(name) + " = ?";
    params.push_back({rows_[held.row][index], columns_[index].sql_type});
  }
  // With nothing to compare, the row is not vouched for: same stays false and no query is sent.
  if (compared.empty()) return Status::Ok();
  Recordset again;
  // A name of letters, digits and underscores goes in as it is; any other character, such as a
  // space, sends it through QuoteIdentifier.
  const bool plain = std::all_of(table_.begin(), table_.end(),
                                 [](unsigned char ch) { return std::isalnum(ch) || ch == '_'; });
  sql += " from " + (plain ? table_ : c.QuoteIdentifier(table_)) + where;
  if (Status s = again.Open(c, sql, params); !s.ok()) return s.Of("read row again");
  if (again.Eof()) return Status::Ok();
  // The select list was built in the order of compared, so field i of the new reading belongs to
  // column compared[i] of the held row.
  for (size_t i = 0; i < compared.size(); ++i)
    if (again.FieldAt(i) != rows_[held.row][compared[i]]) return Status::Ok();
  *same = true;
  return Status::Ok();
}
