// A POS whose Tasks table has a trigger on update, as POS schemas often do:
// the server, not a row count that the trigger's own statements distort or
// NOCOUNT silences, says which rows a write-back changed, so every row is
// written once and the trigger fires once per row.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "enrichment/cycle.h"
#include "testing/call_data.h"
#include "testing/test_database.h"

namespace {

enum class Counting {
  kTriggerCounts,   // the trigger's statements report their row counts
  kTriggerNoCount,  // the trigger sets NOCOUNT itself
  kSessionNoCount,  // the session reports no row counts at all
};

std::string CountingName(Counting counting) {
  switch (counting) {
    case Counting::kTriggerCounts:
      return "TriggerCounts";
    case Counting::kTriggerNoCount:
      return "TriggerNoCount";
    case Counting::kSessionNoCount:
      return "SessionNoCount";
  }
  return "";
}

class TriggeredTasksTest : public testing::TestWithParam<std::tuple<Engine, Counting>> {
 protected:
  void SetUp() override {
    const auto [engine, counting] = GetParam();
    fixture_ = std::make_unique<TestDatabase>(engine);
    if (!fixture_->unavailable().empty()) GTEST_SKIP() << fixture_->unavailable();
    ASSERT_TRUE(fixture_->ok()) << fixture_->error();
    fixture_->Exec("CREATE TABLE Fired (Id int)");
    switch (engine) {
      case Engine::kSqlServer:
        fixture_->Exec(std::string("CREATE TRIGGER tasks_fired ON Tasks AFTER UPDATE AS BEGIN ") +
                       (counting == Counting::kTriggerNoCount ? "SET NOCOUNT ON; " : "") +
                       "INSERT INTO Fired (Id) SELECT Id FROM inserted; "
                       "UPDATE Fired SET Id = Id WHERE Id < 0 END");
        break;
      case Engine::kPostgres:
        fixture_->Exec(
            "CREATE FUNCTION tasks_fired() RETURNS trigger AS $$ BEGIN INSERT INTO Fired "
            "VALUES (NEW.Id); RETURN NEW; END $$ LANGUAGE plpgsql");
        fixture_->Exec(
            "CREATE TRIGGER tasks_fired AFTER UPDATE ON Tasks FOR EACH ROW EXECUTE FUNCTION "
            "tasks_fired()");
        break;
      case Engine::kSqlite:
        fixture_->Exec(
            "CREATE TRIGGER tasks_fired AFTER UPDATE ON Tasks BEGIN INSERT INTO Fired VALUES "
            "(NEW.Id); END");
        break;
    }
    Status s = db_.Open(fixture_->connection_string());
    ASSERT_TRUE(s.ok()) << s.ToString();
    if (engine == Engine::kSqlServer && counting == Counting::kSessionNoCount) {
      ASSERT_TRUE(db_.Execute("SET NOCOUNT ON").ok());
    }
  }

  std::unique_ptr<TestDatabase> fixture_;
  Connection db_;
};

TEST_P(TriggeredTasksTest, EveryRowIsWrittenOnceAndTheTriggerFiresOncePerRow) {
  // Three batches' worth: 100 callers who are customers, 20 who are not.
  for (int id = 1; id <= 100; ++id)
    fixture_->AddEntity(id, Value("Müşteri " + std::to_string(id)),
                        Value("tel 5550" + std::to_string(1000 + id)));
  for (int id = 1; id <= 120; ++id)
    fixture_->AddTask(id, Value(""), Value(Call("5550" + std::to_string(1000 + id))));
  CycleMemory memory;
  CycleResult r = RunCycle(db_, nullptr, &memory);
  ASSERT_TRUE(r.query.ok()) << r.query.ToString();
  EXPECT_TRUE(r.Complete()) << r.first_failure.ToString();
  EXPECT_EQ(r.counts.written, 120u);
  EXPECT_EQ(r.counts.named, 100u);
  EXPECT_EQ(r.counts.conflicts, 0u);
  EXPECT_EQ(fixture_->Task(7), "Müşteri 7|55501007|14:35:12");
  EXPECT_EQ(fixture_->Task(120), "|55501120|14:35:12");
  EXPECT_EQ(fixture_->Scalar("SELECT COUNT(*) FROM Fired"), "120");
  EXPECT_EQ(fixture_->Scalar("SELECT COUNT(DISTINCT Id) FROM Fired"), "120");

  // The unknown callers are read again and already hold their values: nothing is sent.
  CycleResult again = RunCycle(db_, nullptr, &memory);
  EXPECT_EQ(again.counts.unchanged, 20u);
  EXPECT_EQ(again.counts.written, 0u);
  EXPECT_EQ(fixture_->Scalar("SELECT COUNT(*) FROM Fired"), "120");
}

// A row someone else changed between the read and the write is refused
// alone, trigger or not.
TEST_P(TriggeredTasksTest, ARowChangedMeanwhileIsTheOnlyOneRefused) {
  for (int id = 1; id <= 5; ++id) fixture_->AddTask(id, Value(""), Value("x"));
  Recordset rows;
  rows.SetTable("Tasks");
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Tasks ORDER BY Id").ok());
  std::vector<HeldRow> held;
  for (; !rows.Eof(); rows.MoveNext()) {
    ASSERT_TRUE(rows.Set("State", Value("s" + rows.Field("Id").text())).ok());
    held.push_back(rows.TakeChanges());
  }
  fixture_->Exec("UPDATE Tasks SET State = 'theirs' WHERE Id = 3");
  fixture_->Exec("DELETE FROM Fired");
  std::vector<bool> written;
  Status s = rows.UpdateRows(held, &written);
  if (std::get<0>(GetParam()) == Engine::kSqlite) {
    // Only a count tells there: the batch stands whole or not at all.
    EXPECT_EQ(s.kind(), Status::Kind::kConflict) << s.ToString();
    EXPECT_EQ(fixture_->Scalar("SELECT COUNT(*) FROM Fired"), "0");
    return;
  }
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(written, (std::vector<bool>{true, true, false, true, true}));
  EXPECT_EQ(fixture_->Scalar("SELECT State FROM Tasks WHERE Id = 3"), "theirs");
  EXPECT_EQ(fixture_->Scalar("SELECT COUNT(*) FROM Fired"), "4");
  // One row alone: the same answer.
  rows.Hold(held[2]);
  EXPECT_EQ(rows.Update().kind(), Status::Kind::kConflict);
  rows.MoveTo(0);
  ASSERT_TRUE(rows.Set("State", Value("again")).ok());
  EXPECT_TRUE(rows.Update().ok());
  EXPECT_EQ(fixture_->Scalar("SELECT COUNT(*) FROM Fired"), "5");
}

std::vector<std::tuple<Engine, Counting>> Cases() {
  std::vector<std::tuple<Engine, Counting>> cases;
  for (Engine engine : TestEngines()) {
    cases.emplace_back(engine, Counting::kTriggerCounts);
    if (engine == Engine::kSqlServer) {
      cases.emplace_back(engine, Counting::kTriggerNoCount);
      cases.emplace_back(engine, Counting::kSessionNoCount);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Engines, TriggeredTasksTest, testing::ValuesIn(Cases()),
                         [](const auto& info) {
                           return EngineName(std::get<0>(info.param)) +
                                  CountingName(std::get<1>(info.param));
                         });

}  // namespace
