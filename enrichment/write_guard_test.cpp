// The POS edits a call while the agent's write-back of it waits on the row:
// the write lands only while everything its values came from still holds,
// compared exactly, and the agent tells a refused write from a written one
// whatever a trigger returns.
#include <gtest/gtest.h>

#include <thread>

#include "enrichment/cycle.h"
#include "testing/call_data.h"
#include "testing/engine_test.h"

namespace {

class WriteGuardTest : public EngineTest {
 protected:
  StatementBounds Bounds() const override {
    StatementBounds bounds;
    bounds.lock_timeout_ms = 10000;
    return bounds;
  }
  // Runs a cycle in which, once the calls are read, a second session changes
  // them by `statements` and holds them, committing once the cycle's write
  // waits on them.
  CycleResult RunWhileHeld(const std::vector<std::string>& statements) {
    struct Pos : CycleListener {
      Pos(TestDatabase& fixture, const std::vector<std::string>& statements)
          : fixture(fixture), statements(statements) {}
      void TaskStarted(const Recordset&) override {
        if (commit.joinable()) return;
        EXPECT_TRUE(session.Open(fixture.connection_string()).ok());
        EXPECT_TRUE(session.BeginTransaction().ok());
        for (const std::string& sql : statements) EXPECT_TRUE(session.Execute(sql).ok()) << sql;
        commit = std::thread([this] {
          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
          EXPECT_TRUE(session.EndTransaction(true).ok());
        });
      }
      TestDatabase& fixture;
      const std::vector<std::string>& statements;
      Connection session;
      std::thread commit;
    } pos(*fixture_, statements);
    CycleResult r = RunCycle(db_, &pos, &memory_);
    if (pos.commit.joinable()) pos.commit.join();
    EXPECT_TRUE(pos.session.IsOpen()) << "the calls were never read";
    return r;
  }
  CycleMemory memory_;
};

TEST_P(WriteGuardTest, ACallThePosChangesWhileTheWriteWaitsIsNotCompletedWithWhatItHeld) {
  fixture_->AddEntity(1, Value("Old Caller"), Value("5550001"));
  fixture_->AddEntity(2, Value("New Caller"), Value("5550002"));
  fixture_->AddTask(1, Value(""), Value(Call("5550001")), Value("2023-10-04 14:35:12"));
  fixture_->AddTask(2, Value(""), Value(Call("5550001")), Value("2023-10-04 14:35:12"));
  fixture_->AddTask(3, Value(""), Value(Call("5550001")), Value("2023-10-04 14:35:12"));
  fixture_->AddTask(4, Value(""), Value(Call("5550001")), Value("2023-10-04 14:35:12"));
  fixture_->Exec("UPDATE Tasks SET State = 'pending' WHERE Id = 3");
  const CycleResult r = RunWhileHeld({
      "UPDATE Tasks SET CustomData = '" + Call("5550002") +
          "', StartDate = '2023-10-04 09:00:00' WHERE Id = 1",
      "UPDATE Tasks SET StartDate = '2023-10-04 09:00:00' WHERE Id = 2",
      "UPDATE Tasks SET State = 'PENDING  ' WHERE Id = 3",
  });
  EXPECT_EQ(r.counts.conflicts, 3u);
  EXPECT_EQ(r.counts.written, 1u);
  EXPECT_EQ(fixture_->Task(1), "|<null>|<null>");
  EXPECT_EQ(fixture_->Task(2), "|<null>|<null>");
  EXPECT_EQ(fixture_->Task(3), "|PENDING  |<null>");
  EXPECT_EQ(fixture_->Task(4), "Old Caller|5550001|14:35:12");

  // The next cycle completes them from what they now hold.
  RunCycle(db_, nullptr, &memory_);
  EXPECT_EQ(fixture_->Task(1), "New Caller|5550002|09:00:00");
  EXPECT_EQ(fixture_->Task(2), "Old Caller|5550001|09:00:00");
  EXPECT_EQ(fixture_->Task(3), "Old Caller|5550001|14:35:12");
}

// Each column that decides a call guards its write, whether or not the
// write sets it, and compares whole and exactly: one edit of one column of
// one call while the write waits refuses that call alone, and the untouched
// call beside it in the same statement is written.
TEST_P(WriteGuardTest, EveryEditOfADecidingColumnRefusesThatCallAlone) {
  const std::string ayse = Call("5550001");
  // PostgreSQL, and the test server built on it, hold no NUL in a text.
  const bool keeps_nul = GetParam() == Engine::kSqlServer &&
                         fixture_->Scalar("SELECT len(N'a' + nchar(0) + N'b')") == "3";
  struct Case {
    const char* what;
    std::string caller;   // of both calls
    std::string prepare;  // both calls, before the cycle
    std::string edit;     // the first call, while the write waits
    std::string edited;   // what the first call holds after the cycle
  } cases[] = {
      {"letter case in the middle", "5550001", "",
       "UPDATE Tasks SET CustomData = '{\"SOURCE\":\"Zorvik\",\"V\":\"5550001\"}' WHERE Id = 1",
       "|<null>|<null>"},
      {"a character after the first eight bytes", "5550001", "",
       "UPDATE Tasks SET CustomData = '" + Call("5550002") + "' WHERE Id = 1", "|<null>|<null>"},
      {"a trailing blank", "5550001", "",
       "UPDATE Tasks SET CustomData = '" + ayse + " ' WHERE Id = 1", "|<null>|<null>"},
      {"a trailing NUL", "5550001", "",
       keeps_nul ? "UPDATE Tasks SET CustomData = CustomData + nchar(0) WHERE Id = 1" : "",
       "|<null>|<null>"},
      {"null to empty", "5550001", "", "UPDATE Tasks SET State = '' WHERE Id = 1", "||<null>"},
      {"empty to null", "5550001", "UPDATE Tasks SET StateLog = ''",
       "UPDATE Tasks SET StateLog = NULL WHERE Id = 1", "|<null>|<null>"},
      {"an unmatched call named by the POS", "5559999", "",
       "UPDATE Tasks SET Name = 'Masa 5' WHERE Id = 1", "Masa 5|<null>|<null>"},
      {"a waiting call cancelled by the POS", "5550001",
       "UPDATE Tasks SET State = '5550001', StateLog = '14:35:12'",
       "UPDATE Tasks SET State = 'İPTAL', StateLog = 'iptal' WHERE Id = 1", "|İPTAL|iptal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.edit.empty()) continue;  // a NUL the engine cannot hold in a text
    fixture_->Clear();
    memory_.Forget();
    fixture_->AddEntity(1, Value("Ayşe"), Value("5550001"));
    fixture_->AddEntity(2, Value("Veli"), Value("5550002"));
    for (int id = 1; id <= 2; ++id) fixture_->AddTask(id, Value(""), Value(Call(c.caller)));
    if (!c.prepare.empty()) fixture_->Exec(c.prepare);
    const CycleResult r = RunWhileHeld({c.edit});
    EXPECT_EQ(r.counts.conflicts, 1u);
    EXPECT_EQ(r.counts.failures, 0u) << r.first_failure.ToString();
    EXPECT_EQ(fixture_->Task(1), c.edited);
    EXPECT_EQ(fixture_->Task(2), (c.caller == "5550001" ? "Ayşe|" : "|") + c.caller + "|14:35:12");
  }
}

// A caller changed past the first bytes while the write waits: the call is
// not written, and the next cycle names it after its new caller.
TEST_P(WriteGuardTest, ACallerChangedWhileTheWriteWaitsIsNamedAfterTheNewOne) {
  fixture_->AddEntity(1, Value("Ayşe"), Value("5550001"));
  fixture_->AddEntity(2, Value("Veli"), Value("5550002"));
  fixture_->AddTask(1, Value(""), Value(Call("5550001")));
  const CycleResult r =
      RunWhileHeld({"UPDATE Tasks SET CustomData = '" + Call("5550002") + "' WHERE Id = 1"});
  EXPECT_EQ(r.counts.conflicts, 1u);
  EXPECT_EQ(fixture_->Task(1), "|<null>|<null>");
  RunCycle(db_, nullptr, &memory_);
  EXPECT_EQ(fixture_->Task(1), "Veli|5550002|14:35:12");
}

// A start with a fraction of a second, one the server's own clock wrote
// among them, guards the call as read: a call nobody changed is written.
// One a hair before the next second travels rounded up into it, as a
// server's clock writes one time in six hundred.
TEST_P(WriteGuardTest, AStartWithAFractionIsWrittenWhenNobodyChangedIt) {
  const bool sql_server = GetParam() == Engine::kSqlServer;
  fixture_->AddEntity(1, Value("Ayşe"), Value("5550001"));
  for (int id = 1; id <= 3; ++id)
    fixture_->AddTask(id, Value(""), Value(Call("5550001")), Value("2023-10-04 14:35:12"));
  fixture_->Exec("UPDATE Tasks SET StartDate = ? WHERE Id = 1", {Value("2023-10-04 14:35:12.127")});
  fixture_->Exec(std::string("UPDATE Tasks SET StartDate = ") +
                 (sql_server ? "getdate()" : "now()") + " WHERE Id = 2");
  fixture_->Exec(std::string("UPDATE Tasks SET StartDate = ") +
                 (sql_server ? "cast(cast('2023-10-04 14:35:12.9991' as datetime2) as datetime)"
                             : "'2023-10-04 14:35:12.9991'") +
                 " WHERE Id = 3");
  const CycleResult r = RunCycle(db_, nullptr, &memory_);
  EXPECT_EQ(r.counts.conflicts, 0u);
  EXPECT_EQ(r.counts.written, 3u);
  EXPECT_EQ(fixture_->Task(1), "Ayşe|5550001|14:35:12");
}

// SQLite locks the whole database, so no write waits on one row there.
INSTANTIATE_TEST_SUITE_P(Engines, WriteGuardTest,
                         testing::Values(Engine::kPostgres, Engine::kSqlServer), EngineParamName());

// SQL Server lets an AFTER UPDATE trigger return rows of its own, ahead of
// the batch's own answer: a write its guard refused is a conflict, not a
// row written.
TEST(TriggerRowsTest, ARowsReturningTriggerIsNotTakenForTheRowsWritten) {
  TestDatabase fixture(Engine::kSqlServer);
  if (!fixture.unavailable().empty()) GTEST_SKIP() << fixture.unavailable();
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  // It fires, and answers, even for an update that changed no row.
  fixture.Exec("CREATE TRIGGER tasks_talk ON Tasks AFTER UPDATE AS SELECT 'audited' AS what");
  fixture.AddEntity(1, Value("Ayşe"), Value("5550001"));
  fixture.AddTask(1, Value(""), Value(Call("5550001")), Value("2023-10-04 14:35:12"));
  Connection db;
  ASSERT_TRUE(db.Open(fixture.connection_string()).ok());
  struct Meddler : CycleListener {
    TestDatabase* fixture;
    bool done = false;
    void TaskStarted(const Recordset&) override {
      if (std::exchange(done, true)) return;
      fixture->Exec("UPDATE Tasks SET Name = 'Table 7' WHERE Id = 1");
    }
  } meddler;
  meddler.fixture = &fixture;
  const CycleResult r = RunCycle(db, &meddler);
  EXPECT_EQ(r.counts.conflicts, 1u);
  EXPECT_EQ(r.counts.written, 0u);
  EXPECT_EQ(fixture.Task(1), "Table 7|<null>|<null>");
  // Nobody changed it meanwhile: it is written, and said so.
  fixture.AddTask(2, Value(""), Value(Call("5550001")), Value("2023-10-04 14:35:12"));
  const CycleResult next = RunCycle(db, nullptr);
  EXPECT_EQ(next.counts.written, 1u);
  EXPECT_EQ(fixture.Task(2), "Ayşe|5550001|14:35:12");
}

}  // namespace

namespace {

// A start of every date-time type an engine has, or kept as text, completes
// its call, and a real change of the start while the write is made refuses it.
class StartTypesTest : public EngineTest {};

TEST_P(StartTypesTest, EveryStartTypeCompletesItsCallAndGuardsIt) {
  struct Case {
    const char* type;
    const char* start;    // as a literal of the type
    const char* changed;  // another start, as a literal
    const char* time;     // the time written
  };
  std::vector<Case> cases;
  switch (GetParam()) {
    case Engine::kSqlServer:
      cases = {
          {"datetime", "'2023-10-04 14:35:12.997'", "'2023-10-04 15:35:12.997'", "14:35:12"},
          {"smalldatetime", "'2023-10-04 14:35:00'", "'2023-10-04 14:36:00'", "14:35:00"},
          {"datetime2", "'2023-10-04 14:35:12.1234567'", "'2023-10-04 14:35:13.1234567'",
           "14:35:12"},
          {"datetimeoffset", "'2023-10-04 14:35:12.1234567 +02:00'",
           "'2023-10-04 15:35:12.1234567 +03:00'", "14:35:12"},  // the same instant
          {"date", "'2023-10-04'", "'2023-10-05'", "00:00:00"},
          {"time", "'14:35:12.1234567'", "'14:35:13.1234567'", "14:35:12"},
          {"nvarchar(40)", "'2023-10-04 14:35:12'", "'2023-10-04 14:35:12 '", "14:35:12"},
      };
      break;
    case Engine::kPostgres:
      cases = {
          {"timestamp", "'2023-10-04 14:35:12.123456'", "'2023-10-04 14:35:13.123456'", "14:35:12"},
          {"timestamptz", "'2023-10-04 14:35:12+00'", "'2023-10-04 15:35:12+00'", "14:35:12"},
          {"date", "'2023-10-04'", "'2023-10-05'", "00:00:00"},
          {"time", "'14:35:12.123456'", "'14:35:13.123456'", "14:35:12"},
          {"varchar(40)", "'2023-10-04 14:35:12'", "'2023-10-04 14:35:12 '", "14:35:12"},
      };
      break;
    case Engine::kSqlite:
      cases = {
          {"datetime", "'2023-10-04 14:35:12'", "'2023-10-04 15:35:12'", "14:35:12"},
          {"text", "'2023-10-04 14:35:12'", "'2023-10-04 14:35:12 '", "14:35:12"},
      };
      break;
  }
  const bool sql_server = GetParam() == Engine::kSqlServer;
  const std::string text = sql_server ? "nvarchar" : "varchar";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    fixture_->Exec("DROP TABLE Tasks");
    fixture_->Exec("CREATE TABLE Tasks (Id integer PRIMARY KEY, Name " + text +
                   "(255) NULL, CustomData " + text + "(4000) NULL, State " + text +
                   "(255) NULL, StateLog " + text + "(255) NULL, StartDate " + c.type + " NULL)");
    fixture_->Clear();
    fixture_->AddEntity(1, Value("Ayşe"), Value("5550001"));
    for (int id = 1; id <= 3; ++id)
      fixture_->Exec("INSERT INTO Tasks (Id, Name, CustomData, StartDate) VALUES (" +
                         std::to_string(id) + ", '', ?, " + c.start + ")",
                     {Value(Call("5550001"))});
    // The POS moves the first call's start as the cycle reads it.
    struct Pos : CycleListener {
      TestDatabase* fixture;
      std::string change;
      void TaskStarted(const Recordset&) override {
        if (!change.empty()) fixture->Exec(std::exchange(change, ""));
      }
    } pos;
    pos.fixture = fixture_.get();
    pos.change = std::string("UPDATE Tasks SET StartDate = ") + c.changed + " WHERE Id = 1";
    Connection db;
    ASSERT_TRUE(db.Open(fixture_->connection_string()).ok());
    const CycleResult r = RunCycle(db, &pos);
    EXPECT_EQ(r.counts.failures, 0u) << r.first_failure.ToString();
    EXPECT_EQ(r.counts.conflicts, 1u);
    EXPECT_EQ(fixture_->Task(1), "|<null>|<null>");
    EXPECT_EQ(fixture_->Task(2), "Ayşe|5550001|" + std::string(c.time));
    EXPECT_EQ(fixture_->Task(3), "Ayşe|5550001|" + std::string(c.time));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, StartTypesTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

}  // namespace
