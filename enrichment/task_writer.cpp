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
}

void TaskWriter::Flush(Batch* waiting) {
  Batch batch;
  std::swap(batch, *waiting);
  if (batch.rows.empty() || lost_) return;
  const size_t position = tasks_->Position();
  std::vector<bool> written;
  Status s = one_statement_ ? tasks_->UpdateRows(batch.rows, &written)
                            : Status::Usage("update rows", "row by row");
  if (s.ok()) {
    for (size_t i = 0; i < batch.rows.size() && !lost_; ++i) {
      if (written[i])
        outcome_->Written(batch.named[i]);
      else
        lost_ = outcome_->Failed(
            Status::Conflict("update", "the row was changed or removed by someone else"));
    }
  } else if (s.code() != Status::Code::kUsage && outcome_->LinkLost(s)) {
    lost_ = true;
  } else {
    if (s.code() == Status::Code::kUsage) one_statement_ = false;
    for (size_t i = 0; i < batch.rows.size() && !lost_; ++i) {
      tasks_->Hold(batch.rows[i]);
      if (Status alone = tasks_->Update(); alone.ok())
        outcome_->Written(batch.named[i]);
      else
        lost_ = outcome_->Failed(alone);
    }
  }
  tasks_->MoveTo(position);
}
