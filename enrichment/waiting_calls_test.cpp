// The calls left waiting are kept by key and hash and read again only when
// they change: every change a cycle could act on is acted on as if every
// waiting call were read each cycle, and a call committed late or held by
// another program is not missed.
#include "enrichment/waiting_calls.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>

#include "enrichment/cycle.h"
#include "testing/call_data.h"
#include "testing/engine_test.h"

namespace {

class WaitingCallsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (NotSetUp()) return;
    fixture_->AddEntity(1, Value("Known"), Value("tel 5551234"));
    for (int id = 1; id <= 6; ++id)
      fixture_->AddTask(id, Value(""), Value(Call("555000" + std::to_string(id))));
    fixture_->AddTask(7, Value(""), Value(kCallWithoutCaller));  // no caller
    Tick();
    Tick();  // a server's calls are kept, as the first cycle left them
  }
  StatementBounds Bounds() const override {
    StatementBounds bounds;
    bounds.lock_timeout_ms = 1000;
    return bounds;
  }
  CycleResult Tick() { return RunCycle(db_, nullptr, &memory_); }
  bool Server() const { return GetParam() != Engine::kSqlite; }

  CycleMemory memory_;
};

TEST_P(WaitingCallsTest, ASteadyCycleReadsNoCall) {
  const CycleResult r = Tick();
  EXPECT_TRUE(r.Complete()) << r.first_failure.ToString();
  EXPECT_EQ(r.counts.tasks_seen, Server() ? 0u : 7u);
  EXPECT_EQ(memory_.waiting_calls(), Server() ? 7u : 0u);
}

// Each change someone makes to a call left waiting, and what the cycle after
// it must leave in that call: what a cycle reading every call would.
TEST_P(WaitingCallsTest, EveryChangeToAWaitingCallIsTakenUpByTheNextCycle) {
  struct Case {
    const char* what;
    const char* change;  // of call 2, whose caller is 5550002
    const char* task;    // Name|State|StateLog of call 2 afterwards
  } cases[] = {
      {"its state overwritten", "UPDATE Tasks SET State = 'x' WHERE Id = 2", "|5550002|14:35:12"},
      {"its state cleared", "UPDATE Tasks SET State = NULL WHERE Id = 2", "|5550002|14:35:12"},
      {"its time overwritten", "UPDATE Tasks SET StateLog = '' WHERE Id = 2", "|5550002|14:35:12"},
      {"its start moved by a second",
       "UPDATE Tasks SET StartDate = '2023-10-04 14:35:13' WHERE Id = 2", "|5550002|14:35:13"},
      {"its caller now a customer's",
       "UPDATE Tasks SET CustomData = '{\"Source\":\"Zorvik\",\"V\":\"5551234\"}' WHERE Id = 2",
       "Known|5551234|14:35:12"},
      {"its caller moved into the state", "UPDATE Tasks SET State = 'x5550002' WHERE Id = 2",
       "|5550002|14:35:12"},
      {"no longer a call", "UPDATE Tasks SET CustomData = 'V 5551234', State = 'y' WHERE Id = 2",
       "|y|14:35:12"},
      {"named by someone", "UPDATE Tasks SET Name = 'Someone', State = 'z' WHERE Id = 2",
       "Someone|z|14:35:12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture_->Exec(
        "UPDATE Tasks SET Name = '', State = '5550002', StateLog = '14:35:12', "
        "StartDate = '2023-10-04 14:35:12', CustomData = ? WHERE Id = 2",
        {Value(Call("5550002"))});
    Tick();
    Tick();
    fixture_->Exec(c.change);
    const CycleResult r = Tick();
    EXPECT_TRUE(r.Complete()) << r.first_failure.ToString();
    EXPECT_EQ(fixture_->Task(2), c.task);
    EXPECT_EQ(fixture_->Task(3), "|5550003|14:35:12");
  }
}

// A customer added or changed so that it matches the caller of calls left
// waiting names them at the next cycle, and only them.
TEST_P(WaitingCallsTest, ACustomerWhoNowMatchesNamesTheCallsKeptForIt) {
  fixture_->AddTask(8, Value(""), Value(Call("5550003")));
  Tick();
  Tick();
  fixture_->AddEntity(2, Value("New"), Value("tel 5550003"));
  fixture_->Exec("UPDATE Entities SET CustomData = 'tel 5550005' WHERE Id = 1");
  const CycleResult r = Tick();
  EXPECT_TRUE(r.Complete()) << r.first_failure.ToString();
  EXPECT_EQ(r.counts.named, 3u);
  EXPECT_EQ(fixture_->Task(3), "New|5550003|14:35:12");
  EXPECT_EQ(fixture_->Task(8), "New|5550003|14:35:12");
  EXPECT_EQ(fixture_->Task(5), "Known|5550005|14:35:12");
  EXPECT_EQ(fixture_->Task(4), "|5550004|14:35:12");
  EXPECT_EQ(Tick().counts.written, 0u);
}

// Calls another program holds in a transaction it keeps open across cycles.
class HeldCallsTest : public WaitingCallsTest {};

// A POS that inserts calls in transactions may commit a lower key after a
// higher one: the lower is taken up once committed, however the cycles
// followed the keys meanwhile.
TEST_P(HeldCallsTest, ACallCommittedAfterAHigherOneIsNotMissed) {
  fixture_->AddTask(60, Value(""), Value(Call("5551234")));
  Connection pos;
  ASSERT_TRUE(pos.Open(fixture_->connection_string()).ok());
  ASSERT_TRUE(pos.BeginTransaction().ok());
  const std::string insert =
      GetParam() == Engine::kSqlServer
          ? "SET IDENTITY_INSERT Tasks ON; INSERT INTO Tasks (Id, Name, CustomData, StartDate) "
            "VALUES (50, '', ?, '2023-10-04 14:35:12'); SET IDENTITY_INSERT Tasks OFF"
          : "INSERT INTO Tasks (Id, Name, CustomData, StartDate) VALUES (50, '', ?, "
            "'2023-10-04 14:35:12')";
  ASSERT_TRUE(pos.Execute(insert, {Value(Call("5551234"))}).ok());
  Tick();
  EXPECT_EQ(fixture_->Task(60), "Known|5551234|14:35:12");
  Tick();
  ASSERT_TRUE(pos.EndTransaction(true).ok());
  Tick();
  Tick();
  EXPECT_EQ(fixture_->Task(50), "Known|5551234|14:35:12");
  EXPECT_EQ(fixture_->Task(60), "Known|5551234|14:35:12");
}

// A call another program holds while it changes it is read past, or waited
// for and left, at one cycle, and taken up once the program lets it go.
TEST_P(HeldCallsTest, ACallHeldAtOneCycleIsTakenUpWhenLetGo) {
  fixture_->AddTask(9, Value(""), Value(Call("5551234")));
  Connection pos;
  ASSERT_TRUE(pos.Open(fixture_->connection_string()).ok());
  ASSERT_TRUE(pos.BeginTransaction().ok());
  ASSERT_TRUE(
      pos.Execute("UPDATE Tasks SET CustomData = ? WHERE Id = 4", {Value(Call("5551234"))}).ok());
  Tick();
  Tick();
  EXPECT_EQ(fixture_->Task(4), "|5550004|14:35:12");  // never written half
  ASSERT_TRUE(pos.EndTransaction(true).ok());
  Tick();
  EXPECT_EQ(fixture_->Task(4), "Known|5551234|14:35:12");
  EXPECT_EQ(fixture_->Task(9), "Known|5551234|14:35:12");
}

INSTANTIATE_TEST_SUITE_P(Engines, WaitingCallsTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());
// SQLite locks the whole database, not a row, and keeps no call waiting.
INSTANTIATE_TEST_SUITE_P(Engines, HeldCallsTest,
                         testing::Values(Engine::kPostgres, Engine::kSqlServer), EngineParamName());

// On SQL Server every statement that follows the calls reads past the rows
// another program holds, as the task query does.
TEST(WaitingCallRowsTest, OnSqlServerReadPastHeldRowsAsTheTaskQueryDoes) {
  EXPECT_EQ(WaitingCallRows(Dialect::kSqlServer).from, "Tasks with (readpast, readcommittedlock)");
  EXPECT_NE(TaskQuery(Dialect::kSqlServer)
                .find(WaitingCallRows(Dialect::kSqlServer).from + " where  " +
                      WaitingCallRows(Dialect::kSqlServer).condition),
            std::string::npos);
  EXPECT_EQ(WaitingCallRows(Dialect::kPostgres).from, "Tasks");
}

// Every version's form of a call's hash runs on the SQL Server-compatible
// server and tells apart each column a cycle reads, a null from an empty
// text, a value moved from one column to the next, and a second of the start.
TEST(WaitingCallHashTest, EveryVersionsFormTellsEveryColumnApart) {
  TestDatabase fixture(Engine::kSqlServer);
  if (!fixture.unavailable().empty()) GTEST_SKIP() << fixture.unavailable();
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  std::string long_text(9000, 'a');
  struct Row {
    Value state, state_log, custom_data;
    const char* start;
  } rows[] = {
      {Value("5550001"), Value("14:35:12"), Value(Call("5550001")), "2023-10-04 14:35:12"},
      {Value(), Value("14:35:12"), Value(Call("5550001")), "2023-10-04 14:35:12"},
      {Value(""), Value("14:35:12"), Value(Call("5550001")), "2023-10-04 14:35:12"},
      {Value("5550001"), Value("14:35:12"), Value(Call("5550001")), "2023-10-04 14:35:13"},
      {Value("5550001"), Value("14:35:1"), Value(Call("5550001")), "2023-10-04 14:35:12"},
      {Value("5550001|14:35:12"), Value(""), Value(Call("5550001")), "2023-10-04 14:35:12"},
      {Value("5550001"), Value("14:35:12"), Value(long_text), "2023-10-04 14:35:12"},
      {Value("5550001"), Value("14:35:12"), Value(long_text + "b"), "2023-10-04 14:35:12"},
  };
  const int n = static_cast<int>(sizeof rows / sizeof rows[0]);
  // All with one key, so that only the columns tell them apart.
  fixture.Exec(
      "CREATE TABLE Calls (Id int, State nvarchar(255) NULL, StateLog nvarchar(255) "
      "NULL, CustomData nvarchar(max) NULL, StartDate datetime NULL)");
  for (const Row& row : rows)
    fixture.Exec("INSERT INTO Calls VALUES (1, ?, ?, ?, ?)",
                 {row.state, row.state_log, row.custom_data, Value(row.start)});
  const HashedText text = WaitingCallRows(Dialect::kSqlServer).text;
  for (int major : {10, 12, 13, 16}) {
    SCOPED_TRACE("major version " + std::to_string(major));
    fixture.ActAsSqlServerVersion(major);
    const std::vector<std::string> hashes = fixture.Rows(
        "SELECT " + RowHashExpression(Dialect::kSqlServer, major, "Id", text) + " FROM Calls");
    ASSERT_EQ(hashes.size(), static_cast<size_t>(n));
    // Before 2016 the two long calls are not hashed: they are read whole each time.
    const size_t unhashed = major < 13 ? 2 : 0;
    EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()).size(),
              n - unhashed + (unhashed > 0));
    EXPECT_EQ(static_cast<size_t>(std::count(hashes.begin(), hashes.end(), "<null>")), unhashed);
  }
}

}  // namespace
