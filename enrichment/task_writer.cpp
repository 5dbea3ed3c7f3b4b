#include "enrichment/task_writer.h"

#include <utility>

namespace {

constexpr size_t kRowsPerStatement = 50;

}  // namespace

void TaskWriter::Write(bool named) {
  HeldRow held = tasks_->TakeChanges();
  std::vector<int> columns;
  for (const auto& edit : held.edits) columns.push_back(edit.first);
  Batch& batch = waiting_[columns];
  batch.rows.push_back(std::move(held));
  batch.named.push_back(named);
  if (batch.rows.size() >= kRowsPerStatement) Flush(&batch);
}

void TaskWriter::Finish() {
  for (auto& [columns, batch] : waiting_) Flush(&batch);
  if (waiting_for_locks_ || stopped_) return;
  if (Status s = db_->SetLockTimeout(db_->lock_timeout_ms()); !s.ok() && !outcome_->LinkLost(s))
    outcome_->Failed(s);
}

void TaskWriter::Flush(Batch* waiting) {
  Batch batch;
  std::swap(batch, *waiting);
  if (batch.rows.empty() || stopped_) return;
  const size_t position = tasks_->Position();
  std::vector<bool> written;
  if (one_statement_) outcome_->Sending();
  Status s = one_statement_ ? tasks_->UpdateRows(batch.rows, &written)
                            : Status::Usage("update rows", "row by row");
  if (s.ok()) {
    for (size_t i = 0; i < batch.rows.size() && !stopped_; ++i) {
      if (written[i])
        outcome_->Written(batch.named[i]);
      else
        Refused(batch.rows[i]);
    }
  } else if (!s.IsUsage() && outcome_->LinkLost(s)) {
    stopped_ = true;
  } else if (s.IsLockTimeout() && !StopWaiting()) {
    stopped_ = true;
  } else if (s.IsPermissionDenied()) {
    // Every row would be refused alike: the rest wait for the right.
    outcome_->Failed(s);
    stopped_ = true;
  } else {
    if (s.IsUsage()) one_statement_ = false;
    WriteEach(batch);
  }
  tasks_->MoveTo(position);
}

void TaskWriter::WriteEach(const Batch& batch) {
  for (size_t i = 0; i < batch.rows.size() && !stopped_; ++i) {
    tasks_->Hold(batch.rows[i]);
    outcome_->Sending();
    if (Status alone = tasks_->Update(); alone.ok()) {
      outcome_->Written(batch.named[i]);
    } else if (alone.IsConflict()) {
      Refused(batch.rows[i]);
    } else {
      stopped_ = outcome_->Failed(alone) || alone.IsPermissionDenied();
      if (alone.IsValueRefused()) outcome_->ValuesRefused(batch.rows[i].row);
      if (!stopped_ && alone.IsLockTimeout() && !StopWaiting()) stopped_ = true;
    }
  }
}

void TaskWriter::Refused(const HeldRow& row) {
  bool same = false;
  Status s = tasks_->StillHolds(row, &same);
  if (!s.ok() && outcome_->LinkLost(s)) {
    stopped_ = true;
    return;
  }
  if (!same) {
    stopped_ = outcome_->Failed(
        Status::Conflict("update", "the row was changed or removed by someone else"));
    return;
  }
  // Nothing of the row's values is said: the line would carry a caller.
  stopped_ = outcome_->Failed(
      Status::Usage("update",
                    "the write-back's own guard refused a call nobody changed; the call is set "
                    "aside until it changes"));
  outcome_->ValuesRefused(row.row);
}

bool TaskWriter::StopWaiting() {
  if (!waiting_for_locks_) return true;
  waiting_for_locks_ = false;
  Status s = db_->SetLockTimeout(0);
  if (s.ok()) return true;
  // Without the shorter bound every held row could cost a full wait: the
  // rest are left for the next cycle.
  if (!outcome_->LinkLost(s)) outcome_->Failed(s);
  return false;
}
