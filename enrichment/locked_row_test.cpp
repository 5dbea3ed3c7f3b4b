// Rows another program holds locked: the cycle waits a bounded time for
// each, leaves it for a later cycle and completes the rest.
#include <gtest/gtest.h>

#include <chrono>

#include "enrichment/cycle.h"
#include "testing/call_data.h"
#include "testing/engine_test.h"

namespace {

class LockedRowTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (NotSetUp()) return;
    fixture_->AddEntity(1, Value("Ayşe"), Value("5551234"));
    for (int id = 1; id <= 3; ++id) fixture_->AddTask(id, Value(""), Value(Call("5551234")));
  }
  StatementBounds Bounds() const override {
    StatementBounds bounds;
    bounds.lock_timeout_ms = 1000;
    return bounds;
  }

  CycleMemory memory_;
};

TEST_P(LockedRowTest, LockedRowIsLeftForALaterCycleAndTheRestAreCompleted) {
  // The POS edits call 2 in a transaction it keeps open.
  Connection pos;
  ASSERT_TRUE(pos.Open(fixture_->connection_string()).ok());
  ASSERT_TRUE(pos.BeginTransaction().ok());
  ASSERT_TRUE(pos.Execute("UPDATE Tasks SET StartDate = StartDate WHERE Id = 2").ok());

  const auto start = std::chrono::steady_clock::now();
  CycleResult r = RunCycle(db_, nullptr, &memory_);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(r.Complete()) << r.first_failure.ToString();  // a busy row is no fault
  EXPECT_FALSE(r.connection_lost);
  EXPECT_EQ(r.counts.failures, 0u);
  EXPECT_EQ(r.counts.named, 2u);
  // Read past (SQL Server) or waited for and given up (the others).
  EXPECT_EQ(r.counts.tasks_seen - r.counts.locked, 2u);
  EXPECT_EQ(fixture_->Task(1), "Ayşe|5551234|14:35:12");
  EXPECT_EQ(fixture_->Task(3), "Ayşe|5551234|14:35:12");

  ASSERT_TRUE(pos.EndTransaction(true).ok());
  EXPECT_EQ(fixture_->Task(2), "|<null>|<null>");  // never written half
  CycleResult after = RunCycle(db_, nullptr, &memory_);
  EXPECT_EQ(after.counts.locked, 0u);
  EXPECT_EQ(after.counts.named, 1u);
  EXPECT_EQ(fixture_->Task(2), "Ayşe|5551234|14:35:12");
}

// Many rows held in one transaction the POS has not ended: the first write
// that meets one waits its bound, every later one gives up at once, so the
// cycle costs one lock wait, not one per held row.
TEST_P(LockedRowTest, ManyHeldRowsCostOneLockWait) {
  for (int id = 4; id <= 120; ++id) fixture_->AddTask(id, Value(""), Value(Call("5551234")));
  Connection pos;
  ASSERT_TRUE(pos.Open(fixture_->connection_string()).ok());
  ASSERT_TRUE(pos.BeginTransaction().ok());
  ASSERT_TRUE(
      pos.Execute("UPDATE Tasks SET StartDate = StartDate WHERE Id > 40 AND Id <= 80").ok());

  const auto start = std::chrono::steady_clock::now();
  CycleResult r = RunCycle(db_, nullptr, &memory_);
  const auto took = std::chrono::steady_clock::now() - start;
  // Forty waits of the one-second bound would take forty seconds.
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_TRUE(r.Complete()) << r.first_failure.ToString();
  EXPECT_EQ(r.counts.failures, 0u);
  EXPECT_EQ(r.counts.named, 80u);
  EXPECT_EQ(r.counts.tasks_seen - r.counts.locked, 80u);
  EXPECT_EQ(fixture_->Task(100), "Ayşe|5551234|14:35:12");
  EXPECT_EQ(fixture_->Task(50), "|<null>|<null>");

  // The bound is back for the next cycle, which writes the rest once they are free.
  Recordset bound;
  ASSERT_TRUE(bound
                  .Open(db_, GetParam() == Engine::kSqlServer ? "select @@lock_timeout"
                                                              : "show lock_timeout")
                  .ok());
  EXPECT_EQ(bound.FieldAt(0).text(), GetParam() == Engine::kSqlServer ? "1000" : "1s");
  ASSERT_TRUE(pos.EndTransaction(false).ok());
  CycleResult after = RunCycle(db_, nullptr, &memory_);
  EXPECT_EQ(after.counts.locked, 0u);
  EXPECT_EQ(after.counts.named, 40u);
  EXPECT_EQ(fixture_->Task(50), "Ayşe|5551234|14:35:12");
}

// Customers another program holds: SQL Server makes a search that reads a
// locked row wait; PostgreSQL does so for a locked table, which stands in here.
class LockedCustomersTest : public LockedRowTest {};

TEST_P(LockedCustomersTest, OneWaitPerCycleThenTheCallsAreWrittenAndSearchedAgain) {
  for (int id = 4; id <= 6; ++id)
    fixture_->AddTask(id, Value(""), Value(Call("555000" + std::to_string(id))));
  Connection pos;
  ASSERT_TRUE(pos.Open(fixture_->connection_string()).ok());
  ASSERT_TRUE(pos.BeginTransaction().ok());
  ASSERT_TRUE(pos.Execute("LOCK TABLE Entities IN ACCESS EXCLUSIVE MODE").ok());

  for (CycleMemory* memory : {static_cast<CycleMemory*>(nullptr), &memory_}) {
    SCOPED_TRACE(memory ? "remembering" : "searching every customer");
    CycleResult r = RunCycle(db_, nullptr, memory);
    EXPECT_TRUE(r.Complete()) << r.first_failure.ToString();
    EXPECT_EQ(r.counts.locked, 1u);  // one wait, then no more searches
    EXPECT_LE(r.counts.lookups, 1u);
    EXPECT_EQ(r.counts.written + r.counts.unchanged, 6u);
    EXPECT_EQ(r.counts.named, 0u);
  }
  EXPECT_EQ(fixture_->Task(1), "|5551234|14:35:12");

  ASSERT_TRUE(pos.EndTransaction(false).ok());
  CycleResult after = RunCycle(db_, nullptr, &memory_);
  EXPECT_EQ(after.counts.locked, 0u);
  EXPECT_EQ(after.counts.named, 3u);
  EXPECT_EQ(fixture_->Task(1), "Ayşe|5551234|14:35:12");
}

INSTANTIATE_TEST_SUITE_P(Engines, LockedCustomersTest, testing::Values(Engine::kPostgres),
                         EngineParamName());

// SQLite locks the whole database, not a row.
INSTANTIATE_TEST_SUITE_P(Engines, LockedRowTest,
                         testing::Values(Engine::kPostgres, Engine::kSqlServer), EngineParamName());

}  // namespace
