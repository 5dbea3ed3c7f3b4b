// Writes a cycle's tasks back a batch at a time. Rows that set the same
// columns go together, up to 50 in one statement, each guarded by the values
// it held: the rows a statement writes are locked for milliseconds, and a row
// someone else changed is refused alone. A batch whose statement fails (a
// row locked past the bound, a value the table refuses) is written again row
// by row, so that one bad row spoils no other; an engine that cannot write a
// batch in one statement gets every row alone. After the first lock met, the
// rest of the cycle's writes wait for no lock: a row another program holds
// is left for the next cycle at once, so that a cycle costs one lock wait at
// most whatever the POS holds. A write refused for a right the login lacks
// ends the cycle's writes: every other would be refused alike.
#ifndef ENRICHMENT_TASK_WRITER_H_
#define ENRICHMENT_TASK_WRITER_H_

#include <map>
#include <vector>

#include "database/connection.h"
#include "database/recordset.h"
#include "utilities/status.h"

class TaskWriter {
 public:
  // Hears how each row went.
  class Outcome {
   public:
    virtual ~Outcome() = default;
    virtual void Written(bool named) = 0;
    // A row, or a batch statement, failed; true when the link is gone, and
    // with it every row still waiting, left for the next cycle.
    virtual bool Failed(const Status& failure) = 0;
    // The row at `row` of the tasks was refused for its values (after Failed).
    virtual void ValuesRefused(size_t /*row*/) {}
    // The same for a batch statement's failure, which is not yet any row's.
    virtual bool LinkLost(const Status& failure) = 0;
    // A statement is about to go: the cycle is still working.
    virtual void Sending() {}
  };

  TaskWriter(Connection* db, Recordset* tasks, Outcome* outcome)
      : db_(db), tasks_(tasks), outcome_(outcome) {}

  // Takes the current task's held values (those that differ from what it
  // holds) into its batch; `named` when they give it a customer's name.
  void Write(bool named);
  // Writes every batch still waiting. The current row is kept.
  void Finish();

 private:
  struct Batch {
    std::vector<HeldRow> rows;
    std::vector<bool> named;
  };
  void Flush(Batch* batch);
  void WriteEach(const Batch& batch);
  // A row its guard refused: a conflict when someone else changed it; when
  // it still holds what was read, the write can never succeed as made, which
  // is a failure, and the row is set aside as refused.
  void Refused(const HeldRow& row);
  // Makes the writes wait for no lock from now on; false when that failed
  // and the rest are to be left for the next cycle.
  bool StopWaiting();

  Connection* db_;
  Recordset* tasks_;
  Outcome* outcome_;
  std::map<std::vector<int>, Batch> waiting_;  // by the columns the rows set
  bool one_statement_ = true;  // false once the engine could not write a batch in one
  bool stopped_ =
      false;  // no more writes this cycle: the link is gone, or locks cannot be cut short
  bool waiting_for_locks_ = true;  // false once a write met a lock
};

#endif  // ENRICHMENT_TASK_WRITER_H_
