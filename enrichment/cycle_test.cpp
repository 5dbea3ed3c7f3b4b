#include "enrichment/cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "testing/call_data.h"
#include "testing/engine_test.h"

namespace {

class CycleTest : public EngineTest {
 protected:
  void AddTask(int id, const std::string& custom_data, Value name = Value(""),
               Value start = Value("2023-10-04 14:35:12")) {
    fixture_->AddTask(id, name, Value(custom_data), start);
  }
  void AddEntity(int id, Value name, const std::string& custom_data) {
    fixture_->AddEntity(id, name, Value(custom_data));
  }
  // Name|State|StateLog of a task, with <null> for null.
  std::string Task(int id) { return fixture_->Task(id); }
  std::vector<std::string> Snapshot(const std::string& table) { return fixture_->Snapshot(table); }
  CycleResult Run(CycleListener* listener = nullptr) { return RunCycle(db_, listener); }
};

// Hears each call's CustomData, the last of which the Windows agent shows.
struct LastCallRead : CycleListener {
  void CallRead(const std::string& custom_data) override { last = custom_data; }
  std::string last;
};

// READPAST alone is refused on a SQL Server database that reads committed
// rows from snapshots; READCOMMITTEDLOCK beside it is taken everywhere.
TEST(TaskQueryTest, OnSqlServerReadsPastHeldRowsWithLocksEvenUnderSnapshots) {
  EXPECT_NE(TaskQuery(Dialect::kSqlServer).find("with (readpast, readcommittedlock)"),
            std::string::npos);
  EXPECT_EQ(TaskQuery(Dialect::kPostgres), kTaskQuery);
}

TEST_P(CycleTest, CompletesACallFromItsCustomer) {
  AddEntity(1, Value("  Ayşe Yılmaz  "), R"({"Phone":"5551234","Address":"Kadıköy"})");
  AddTask(1, Call("  5551234 "));
  LastCallRead read;
  CycleResult r = Run(&read);
  ASSERT_TRUE(r.query.ok()) << r.query.ToString();
  EXPECT_EQ(Task(1), "Ayşe Yılmaz|5551234|14:35:12");
  EXPECT_EQ(r.counts.tasks_seen, 1u);
  EXPECT_EQ(r.counts.named, 1u);
  EXPECT_EQ(r.counts.written, 1u);
  EXPECT_EQ(read.last, Call("  5551234 "));

  // A named call is never selected again.
  fixture_->Exec("UPDATE Tasks SET State = 'kept'");
  EXPECT_EQ(Run().counts.tasks_seen, 0u);
  EXPECT_EQ(Task(1), "Ayşe Yılmaz|kept|14:35:12");
}

TEST_P(CycleTest, LeavesRowsThatAreNotUnnamedCallsUntouched) {
  AddEntity(1, Value("Customer"), "5551234");
  AddTask(1, R"({"V":"5551234"})");                     // no marker
  AddTask(2, Call("5551234"), Value());                 // Name null
  AddTask(3, Call("5551234"), Value("Already Named"));  // named
  const std::vector<std::string> before = Snapshot("Tasks");
  CycleResult r = Run();
  EXPECT_TRUE(r.query.ok());
  EXPECT_EQ(r.counts.tasks_seen, 0u);
  EXPECT_EQ(Snapshot("Tasks"), before);
}

TEST_P(CycleTest, EmptyTablesGiveACycleThatChangesNothing) {
  CycleResult r = Run();
  EXPECT_TRUE(r.query.ok());
  EXPECT_EQ(r.counts.tasks_seen, 0u);
  EXPECT_EQ(r.counts.statements, 1u);
}

TEST_P(CycleTest, MarkerMayStandAnywhereInCustomData) {
  AddEntity(1, Value("Customer"), "5551234");
  AddTask(1, R"({"Device":"line-zorvik-2","V":"5551234"})");
  Run();
  // Letter case follows the database's collation: PostgreSQL's LIKE heeds it.
  EXPECT_EQ(Task(1),
            GetParam() == Engine::kPostgres ? "|<null>|<null>" : "Customer|5551234|14:35:12");
}

TEST_P(CycleTest, CallWithoutCallerValueGetsStateAndTimeButNoLookup) {
  AddEntity(1, Value("Anyone"), "x");
  AddTask(1, kCallWithoutCaller);
  CycleResult r = Run();
  EXPECT_EQ(Task(1), "||14:35:12");
  EXPECT_EQ(r.counts.statements, 2u);      // the task query and the write-back, no lookup
  EXPECT_EQ(Run().counts.tasks_seen, 1u);  // still unnamed, visited again
}

TEST_P(CycleTest, CustomerNamesNullEmptyAndPadded) {
  AddEntity(1, Value(), "111");
  AddEntity(2, Value(""), "222");
  AddEntity(3, Value("   "), "333");
  AddEntity(4, Value("  Ğülşen İşçi  "), "444");
  for (int id = 1; id <= 4; ++id) AddTask(id, Call(std::string(3, static_cast<char>('0' + id))));
  EXPECT_EQ(Run().counts.named, 2u);
  // A customer whose name is null gives the call its null name, and the
  // call is done; an empty or blank name leaves the call's name empty, and
  // the call waiting.
  EXPECT_EQ(Task(1), "<null>|111|14:35:12");
  EXPECT_EQ(Task(2), "|222|14:35:12");
  EXPECT_EQ(Task(3), "|333|14:35:12");
  EXPECT_EQ(Task(4), "Ğülşen İşçi|444|14:35:12");
  EXPECT_EQ(Run().counts.tasks_seen, 2u);  // the calls with an empty name are looked up again
}

// Where Name refuses null, a customer whose name is null leaves the call's
// name empty: a null there would fail the whole write.
TEST_P(CycleTest, CustomerWithoutANameLeavesANotNullNameEmpty) {
  fixture_->Exec("DROP TABLE Tasks");
  fixture_->Exec(std::string("CREATE TABLE Tasks (Id ") +
                 (GetParam() == Engine::kSqlServer ? "int IDENTITY" : "integer") +
                 " PRIMARY KEY, Name varchar(255) NOT NULL, CustomData varchar(4000) NULL, State "
                 "varchar(255) NULL, StateLog varchar(255) NULL, StartDate " +
                 (GetParam() == Engine::kPostgres ? "timestamp" : "datetime") + " NULL)");
  AddEntity(1, Value(), "111");
  AddTask(1, Call("111"));
  const CycleResult r = Run();
  EXPECT_EQ(r.counts.failures, 0u) << r.first_failure.ToString();
  EXPECT_EQ(r.counts.named, 0u);
  EXPECT_EQ(Task(1), "|111|14:35:12");
}

TEST_P(CycleTest, UnmatchedCallerIsNamedOnceTheCustomerExists) {
  AddTask(1, Call("5550000"));
  CycleResult first = Run();
  EXPECT_EQ(first.counts.written, 1u);
  EXPECT_EQ(first.counts.named, 0u);
  EXPECT_EQ(Task(1), "|5550000|14:35:12");
  AddEntity(1, Value("Late Customer"), "5550000");
  EXPECT_EQ(Run().counts.named, 1u);
  EXPECT_EQ(Task(1), "Late Customer|5550000|14:35:12");
}

TEST_P(CycleTest, RepeatedCallerIsLookedUpOncePerCycle) {
  AddEntity(1, Value("Regular"), "5551234");
  for (int id = 1; id <= 3; ++id) AddTask(id, Call("5551234"));
  AddTask(4, Call("5550000"));
  AddTask(5, Call("5550000"));
  CycleResult r = Run();
  // The task query, one lookup per distinct caller, one write-back for the
  // named tasks and one for the others.
  EXPECT_EQ(r.counts.statements, 1u + 2u + 2u);
  // The tasks, the customer, and the keys the servers return of the rows they wrote.
  EXPECT_EQ(r.counts.rows_read, 5u + 1u + (GetParam() == Engine::kSqlite ? 0u : 5u));
  EXPECT_EQ(r.counts.named, 3u);
  for (int id = 1; id <= 3; ++id) EXPECT_EQ(Task(id), "Regular|5551234|14:35:12");
  EXPECT_EQ(Task(5), "|5550000|14:35:12");
  // The next cycle looks again: a customer may have been added meanwhile.
  AddEntity(2, Value("New"), "5550000");
  EXPECT_EQ(Run().counts.named, 2u);
}

TEST_P(CycleTest, TwoMatchingCustomersGiveOneOfThem) {
  AddEntity(1, Value("First"), "5551234");
  AddEntity(2, Value("Second"), "tel 5551234");
  AddTask(1, Call("5551234"));
  Run();
  const std::string task = Task(1);
  EXPECT_TRUE(task == "First|5551234|14:35:12" || task == "Second|5551234|14:35:12") << task;
}

TEST_P(CycleTest, TimeOfDayComesFromTheStartValue) {
  AddTask(1, Call("1"), Value(""), Value("2023-10-04 00:00:00"));
  AddTask(2, Call("2"), Value(""), Value());
  // SQL Server keeps date-times to 1/300 s: .990 is stored as it is.
  AddTask(3, Call("3"), Value(""), Value(DateTime{2024, 2, 29, 23, 59, 58, 990000000}));
  Run();
  EXPECT_EQ(Task(1), "|1|00:00:00");
  EXPECT_EQ(Task(2), "|2|<null>");
  EXPECT_EQ(Task(3), "|3|23:59:58");
}

// Caller values that would change the lookup statement or act as wildcards if
// they were spliced into it. Customer 1 is a decoy that a wildcard would find
// first; customer 2 holds the value literally.
TEST_P(CycleTest, HostileCallerValuesMatchOnlyThemselves) {
  const std::string values[] = {
      "O'Brien", "1' --", "1'; DELETE FROM Entities; --", "%", "5_5", "[0-9]", "5\\5", "/* 1 */",
      "1;2",     "%'%",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    fixture_->Clear();
    AddEntity(1, Value("Decoy"), "5x5 505 a5b 1 0-9 55");
    AddEntity(2, Value("Literal"), "tel:" + value + ";");
    AddTask(1, Call(value));
    const std::vector<std::string> entities = Snapshot("Entities");
    CycleResult r = Run();
    EXPECT_EQ(r.counts.failures, 0u);
    EXPECT_EQ(Task(1), "Literal|" + value + "|14:35:12");
    EXPECT_EQ(Snapshot("Entities"), entities);
  }
}

TEST_P(CycleTest, BlankCallerValueIsNotLookedUp) {
  AddEntity(1, Value("Stranger"), "anything");
  AddTask(1, Call("    "));
  CycleResult r = Run();
  EXPECT_EQ(Task(1), "||14:35:12");
  EXPECT_EQ(r.counts.named, 0u);
}

// Changes a task from another connection after the cycle has read it.
// Changes a task as another program would, once, when the cycle starts on
// its first task: later, the cycle's own open transaction may hold the rows
// (all of them on SQLite) until it commits.
class Meddler : public CycleListener {
 public:
  explicit Meddler(std::function<void()> meddle) : meddle_(std::move(meddle)) {}
  void TaskStarted(const Recordset&) override {
    if (meddle_) std::exchange(meddle_, nullptr)();
  }
  void StepFailed(const Status& s) override { failures.push_back(s); }
  std::vector<Status> failures;

 private:
  std::function<void()> meddle_;
};

TEST_P(CycleTest, ConcurrentChangeIsNotOverwritten) {
  AddEntity(1, Value("Ours"), "5551234");
  AddTask(1, Call("5551234"));
  AddTask(2, Call("5551234"));
  Meddler meddler([&] {
    fixture_->Exec("UPDATE Tasks SET Name = 'Cashier Typed', State = 'theirs' WHERE Id = 1");
  });
  CycleResult r = Run(&meddler);
  EXPECT_EQ(Task(1), "Cashier Typed|theirs|<null>");
  EXPECT_EQ(Task(2), "Ours|5551234|14:35:12");  // the cycle goes on with the next row
  EXPECT_EQ(r.counts.conflicts, 1u);
  EXPECT_EQ(r.counts.written, 1u);
  ASSERT_EQ(meddler.failures.size(), 1u);
  EXPECT_EQ(meddler.failures[0].kind(), Status::Kind::kConflict);
}

// The writes go in transactions of several rows; a row refused among them
// must cost no other row its write, wherever it stands in its transaction.
TEST_P(CycleTest, FailingWriteBackSkipsOnlyThatRow) {
  const int kTasks = 120;
  AddEntity(1, Value("Ours"), "5551234");
  for (int refused : {1, 2, 50, 51, 77, kTasks}) {
    SCOPED_TRACE("refused task " + std::to_string(refused));
    fixture_->Exec("DELETE FROM Tasks");
    for (int id = 1; id <= kTasks; ++id) AddTask(id, Call(id % 2 ? "5551234" : "5550000"));
    fixture_->RefuseUpdatesOfTask(refused);
    CycleResult r = Run();
    EXPECT_EQ(r.counts.failures, 1u);
    EXPECT_EQ(r.counts.written, static_cast<uint64_t>(kTasks - 1));
    EXPECT_EQ(r.counts.named, static_cast<uint64_t>(kTasks / 2 - refused % 2));
    EXPECT_EQ(Task(refused), "|<null>|<null>");
    for (int id = 1; id <= kTasks; ++id) {
      if (id == refused) continue;
      ASSERT_EQ(Task(id), id % 2 ? "Ours|5551234|14:35:12" : "|5550000|14:35:12") << id;
    }
    fixture_->AllowUpdatesOfTask(refused);
  }
}

TEST_P(CycleTest, MissingTableGivesACycleThatDoesNothing) {
  fixture_->Exec("DROP TABLE Tasks");
  CycleResult r = Run();
  EXPECT_FALSE(r.query.ok());
  EXPECT_FALSE(r.connection_lost);
  EXPECT_EQ(r.counts.tasks_seen, 0u);
}

// A column the cycle cannot set is a failure it names, not a silent skip;
// what can be written still is.
TEST_P(CycleTest, MissingColumnIsAFailureAndTheRestIsWritten) {
  AddEntity(1, Value("Ayşe"), "5551234");
  AddTask(1, Call("5551234"));
  AddTask(2, Call("5550000"));
  fixture_->Exec("ALTER TABLE Tasks DROP COLUMN StateLog");
  // SQLite's driver keeps the columns a connection first saw.
  db_.Close();
  ASSERT_TRUE(db_.Open(fixture_->connection_string()).ok());
  CycleResult r = Run();
  ASSERT_TRUE(r.query.ok()) << r.query.ToString();
  EXPECT_EQ(r.counts.failures, 2u);
  EXPECT_NE(r.first_failure.ToString().find("StateLog"), std::string::npos)
      << r.first_failure.ToString();
  EXPECT_FALSE(r.Complete());
  EXPECT_EQ(r.counts.written, 2u);
  EXPECT_EQ(fixture_->Scalar("SELECT Name FROM Tasks WHERE Id = 1"), "Ayşe");
  EXPECT_EQ(fixture_->Scalar("SELECT State FROM Tasks WHERE Id = 2"), "5550000");
}

TEST_P(CycleTest, ClosedConnectionIsReportedAsLost) {
  AddTask(1, Call("1"));
  db_.Close();
  CycleResult r = Run();
  EXPECT_FALSE(r.query.ok());
  EXPECT_TRUE(r.connection_lost);
}

// Cycles that remember the callers no customer matched, as the agent runs them.
class RememberingCycleTest : public CycleTest {
 protected:
  CycleResult Remember() { return RunCycle(db_, nullptr, &memory_); }
  CycleMemory memory_;
};

TEST_P(RememberingCycleTest, NothingChangedMeansNoLookupAndNoWrite) {
  AddEntity(1, Value("Somebody"), "5559999");
  AddTask(1, Call("5550001"));
  AddTask(2, Call("5550002"));
  AddTask(3, Call("5550002"));
  AddTask(4, kCallWithoutCaller);
  // Knows nothing yet, but no customer's digits hold either caller: no search.
  CycleResult first = Remember();
  EXPECT_EQ(first.counts.narrowed, 2u);
  EXPECT_EQ(first.counts.lookups + first.counts.searches, 0u);
  EXPECT_EQ(first.counts.written, 4u);
  const std::vector<std::string> tasks = Snapshot("Tasks");
  // A server's calls are read once more, as the first cycle left them; from
  // then on it sends the sums of the calls waiting and of the customers.
  // SQLite is read whole each cycle.
  const bool sqlite = GetParam() == Engine::kSqlite;
  for (int cycle = 0; cycle < 3; ++cycle) {
    CycleResult r = Remember();
    EXPECT_EQ(r.counts.lookups + r.counts.narrowed + r.counts.rechecked, 0u);
    EXPECT_EQ(r.counts.written, 0u);
    if (cycle == 0 && !sqlite) {
      EXPECT_EQ(r.counts.unchanged, 4u);
      continue;
    }
    EXPECT_EQ(r.counts.tasks_seen, sqlite ? 4u : 0u);
    EXPECT_EQ(r.counts.statements, 2u);  // the calls and what changed among the customers
  }
  EXPECT_EQ(Snapshot("Tasks"), tasks);
}

TEST_P(RememberingCycleTest, WaitingCallIsNamedAtTheFirstCycleAfterACustomerChange) {
  struct Case {
    const char* what;
    const char* change;  // may be empty
    const char* added;   // the name of a customer then stored with key 3 or, used again, 2
    const char* name;
  } cases[] = {
      {"customer added", "", "New", "New"},
      {"CustomData changed", "UPDATE Entities SET CustomData = 'tel 5550001' WHERE Id = 2", "",
       "Two"},
      {"matched by the database's collation",
       "UPDATE Entities SET CustomData = 'CODE AB-12' WHERE Id = 2", "", "Two"},
      {"key used again", "DELETE FROM Entities WHERE Id = 2", "Again", "Again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool collation = std::string(c.what).find("collation") != std::string::npos;
    // PostgreSQL compares with LIKE case-sensitively; SQL Server's usual
    // collation and SQLite do not.
    if (collation && GetParam() == Engine::kPostgres) continue;
    fixture_->Clear();
    memory_.Forget();
    AddEntity(1, Value("One"), "5559999");
    AddEntity(2, Value("Two"), "5558888");
    AddTask(1, Call(collation ? "ab-12" : "5550001"));
    AddTask(2, Call("5557777"));
    Remember();
    Remember();
    if (*c.change) fixture_->Exec(c.change);
    if (*c.added) AddEntity(*c.change ? 2 : 3, Value(c.added), "x5550001x");
    CycleResult r = Remember();
    EXPECT_EQ(r.counts.named, 1u);
    EXPECT_EQ(r.counts.lookups, 0u);  // searched among the changed customers only
    EXPECT_EQ(r.counts.rechecked, 2u);
    EXPECT_EQ(fixture_->Scalar("SELECT Name FROM Tasks WHERE Id = 1"), c.name);
    EXPECT_EQ(Task(2), "|5557777|14:35:12");
  }
}

TEST_P(RememberingCycleTest, ChangeThatMatchesNobodyCostsNoSearchAndNoWrite) {
  AddEntity(1, Value("One"), "5559999");
  for (int id = 1; id <= 5; ++id) AddTask(id, Call("555000" + std::to_string(id)));
  AddTask(6, Call("+5550006"));  // not digits alone: searched by the database
  Remember();
  Remember();  // a server's calls, as the first cycle left them, are kept from now on
  fixture_->Exec("UPDATE Entities SET Name = 'Renamed', CustomData = '5558888' WHERE Id = 1");
  CycleResult r = Remember();
  EXPECT_EQ(r.counts.rechecked, 6u);
  EXPECT_EQ(r.counts.named, 0u);
  EXPECT_EQ(r.counts.searches, 1u);  // one search among the changed customer, for "+5550006"
  // SQLite is read whole; a server sends its bucket sums, then the moved
  // bucket's row hashes, then the changed row.
  EXPECT_EQ(r.counts.statements, GetParam() == Engine::kSqlite ? 3u : 5u);
  EXPECT_EQ(r.counts.written, 0u);
}

TEST_P(RememberingCycleTest, CallWhoseOwnCallerValueChangedIsSearchedAfresh) {
  AddEntity(1, Value("Known"), "5551234");
  AddTask(1, Call("5550000"));
  Remember();
  fixture_->Exec("UPDATE Tasks SET CustomData = ? WHERE Id = 1", {Value(Call("5551234"))});
  CycleResult r = Remember();
  EXPECT_EQ(r.counts.narrowed, 1u);
  EXPECT_EQ(r.counts.searches, 1u);
  EXPECT_EQ(Task(1), "Known|5551234|14:35:12");
}

TEST_P(RememberingCycleTest, AfterForgettingTheFirstCycleSearchesEveryCustomer) {
  AddTask(1, Call("5550001"));
  AddTask(2, Call("+5550002"));
  Remember();
  memory_.Forget();  // as when the agent starts or reconnects
  CycleResult r = Remember();
  EXPECT_EQ(r.counts.narrowed, 1u);
  EXPECT_EQ(r.counts.lookups, 1u);
  EXPECT_EQ(r.counts.rechecked, 0u);
  r = Remember();
  EXPECT_EQ(r.counts.lookups + r.counts.narrowed, 0u);
}

TEST_P(RememberingCycleTest, CustomersWithoutPrimaryKeyAreSearchedInFullEveryCycle) {
  fixture_->Exec("DROP TABLE Entities");
  fixture_->Exec(
      GetParam() == Engine::kSqlServer
          ? "CREATE TABLE Entities (Id int, Name nvarchar(255), CustomData nvarchar(max))"
          : "CREATE TABLE Entities (Id INTEGER, Name TEXT, CustomData TEXT)");
  AddTask(1, Call("5550001"));
  for (int cycle = 0; cycle < 2; ++cycle) EXPECT_EQ(Remember().counts.lookups, 1u);
  fixture_->Exec("INSERT INTO Entities (Id, Name, CustomData) VALUES (1, 'Late', '5550001')");
  EXPECT_EQ(Remember().counts.named, 1u);
}

TEST_P(RememberingCycleTest, HostileCallerValuesMatchOnlyThemselvesWhenRechecked) {
  const std::vector<std::string> values = {
      "O'Brien", "1' --",   "1'; DELETE FROM Entities; --",
      "%",       "5_5",     "[0-9]",
      "5\\5",    "/* 1 */", "1;2",
      "%'%",     "?",       ":1",
      "$1",
  };
  for (size_t i = 0; i < values.size(); ++i) AddTask(static_cast<int>(i + 1), Call(values[i]));
  AddTask(100, Call("5550000"));  // stays unmatched
  AddEntity(1000, Value("Bystander"), "nothing here");
  Remember();
  AddEntity(999, Value("Decoy"), "5x5 505 a5b 1 0-9 55 $ :");
  for (size_t i = 0; i < values.size(); ++i)
    AddEntity(static_cast<int>(i + 1), Value("Literal " + std::to_string(i + 1)),
              "tel:" + values[i] + ";");
  const std::vector<std::string> entities = Snapshot("Entities");
  CycleResult r = Remember();
  EXPECT_EQ(r.counts.lookups, 0u);
  EXPECT_EQ(r.counts.failures, 0u);
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    // Some values hold others ("%" is inside "%'%"): any customer that holds
    // the value literally will do, and no other.
    std::set<std::string> holders;
    for (size_t j = 0; j < values.size(); ++j)
      if (("tel:" + values[j] + ";").find(values[i]) != std::string::npos)
        holders.insert("Literal " + std::to_string(j + 1) + "|" + values[i] + "|14:35:12");
    EXPECT_EQ(holders.count(Task(static_cast<int>(i + 1))), 1u) << Task(static_cast<int>(i + 1));
  }
  EXPECT_EQ(Task(100), "|5550000|14:35:12");
  EXPECT_EQ(Snapshot("Entities"), entities);
}

// Callers that are not digits alone, searched for by the database among the
// changed customers.
TEST_P(RememberingCycleTest, ManyWaitingCallersAndManyChangedCustomers) {
  const int kCallers = 700;  // more than one search statement holds
  for (int id = 1; id <= kCallers; ++id) AddTask(id, Call("+7" + std::to_string(100000 + id)));
  EXPECT_EQ(Remember().counts.lookups, static_cast<uint64_t>(kCallers));

  AddEntity(1, Value("Early"), "+7100005");
  AddEntity(2, Value("Late"), "+7100650");
  CycleResult few = Remember();
  EXPECT_EQ(few.counts.named, 2u);
  EXPECT_EQ(few.counts.lookups, 0u);
  EXPECT_EQ(few.counts.searches, 3u);
  EXPECT_EQ(few.counts.written, 2u);

  // So many new customers that searching them all is as cheap: done the full way.
  for (int id = 10; id < 10 + 700; ++id) AddEntity(id, Value("Other"), "8" + std::to_string(id));
  AddEntity(5000, Value("Mass"), "+7100100");
  CycleResult many = Remember();
  EXPECT_EQ(many.counts.lookups, static_cast<uint64_t>(kCallers - 2));
  EXPECT_EQ(many.counts.named, 1u);
  EXPECT_EQ(fixture_->Scalar("SELECT Name FROM Tasks WHERE Id = 100"), "Mass");
}

// Columns narrower than the values: a name longer than its column is cut to
// it, a customer without a name leaves the call's name empty in a column
// that refuses null, and a call whose own values cannot be written (a caller
// value longer than State, a value the table's rule refuses) is left as it
// is, said once and not tried again while it stays the same; no call holds
// back another. SQLite stores any length.
TEST_P(RememberingCycleTest, NarrowColumnsHoldBackOnlyTheCallThatCannotBeWritten) {
  const bool sqlite = GetParam() == Engine::kSqlite;
  if (GetParam() == Engine::kSqlServer) {  // the test server alters no column's nullability
    fixture_->Exec("DROP TABLE Tasks");
    fixture_->Exec(
        "CREATE TABLE Tasks (Id int IDENTITY PRIMARY KEY, Name nvarchar(16) NOT NULL, CustomData "
        "nvarchar(max) NULL, State nvarchar(14) NULL, StateLog nvarchar(255) NULL, StartDate "
        "datetime NULL)");
  } else if (GetParam() == Engine::kPostgres) {
    fixture_->Exec(
        "ALTER TABLE Tasks ALTER COLUMN Name TYPE varchar(16), ALTER COLUMN Name SET NOT NULL, "
        "ALTER COLUMN State TYPE varchar(14)");
  }
  const std::string long_name = "Ayşe Yılmaz Öztürk Karadeniz Lokantası";  // 38 characters
  AddEntity(1, Value(long_name), "5550001");
  AddEntity(2, Value(), "5550002");
  AddEntity(3, Value("Ali 😀😀😀😀😀😀😀"), "5550003");  // the cut falls inside a pair
  AddEntity(4, Value("Veli"), "5550004 5550005 123456789012345");
  const struct {
    int id;
    const char* caller;
  } calls[] = {{1, "5550001"}, {2, "5550002"},         {3, "5550003"},
               {4, "5550004"}, {5, "123456789012345"}, {6, "5550005"}};
  for (const auto& call : calls) AddTask(call.id, Call(call.caller));
  fixture_->RefuseUpdatesOfTask(6);

  CycleResult first = Remember();
  EXPECT_EQ(first.counts.written, sqlite ? 5u : 4u);
  EXPECT_EQ(first.counts.failures, sqlite ? 1u : 2u);
  EXPECT_EQ(first.first_failure.ToString().find("123456789012345"), std::string::npos);
  EXPECT_EQ(Task(1), (sqlite ? long_name : "Ayşe Yılmaz Öztü") + "|5550001|14:35:12");
  EXPECT_EQ(Task(2), sqlite ? "<null>|5550002|14:35:12" : "|5550002|14:35:12");
  EXPECT_EQ(Task(3), (sqlite ? "Ali 😀😀😀😀😀😀😀" : "Ali 😀😀😀😀😀😀") + std::string("|5550003|14:35:12"));
  EXPECT_EQ(Task(4), "Veli|5550004|14:35:12");
  EXPECT_EQ(Task(5), sqlite ? "Veli|123456789012345|14:35:12" : "|<null>|<null>");
  EXPECT_EQ(Task(6), "|<null>|<null>");

  // Left as they are, they are not tried again while they stay so.
  for (int cycle = 0; cycle < 2; ++cycle) {
    CycleResult again = Remember();
    EXPECT_EQ(again.counts.failures, sqlite ? 1u : 0u) << cycle;
    EXPECT_EQ(again.counts.written, 0u) << cycle;
  }
  // Once changed and allowed, the call is completed.
  fixture_->AllowUpdatesOfTask(6);
  fixture_->Exec("UPDATE Tasks SET StartDate = ? WHERE Id = 6", {Stamp("2023-10-04 14:35:13")});
  CycleResult changed = Remember();
  EXPECT_EQ(changed.counts.failures, 0u);
  EXPECT_EQ(Task(6), "Veli|5550005|14:35:13");
}

// A trigger that silently skips the update of one call (SQLite's RAISE
// IGNORE, PostgreSQL's BEFORE trigger returning null) makes a write that can
// never land though nobody changed the call: a failure, not a conflict, said
// without the call's values, and the call set aside while it stays so where
// the server follows the waiting calls. On SQL Server an INSTEAD OF trigger
// answers for the rows it replaced, so no write of the agent's is refused so.
TEST_P(RememberingCycleTest, AWriteThatCanNeverLandIsAFailureAndTheCallIsSetAside) {
  if (GetParam() == Engine::kSqlServer) GTEST_SKIP() << "no trigger skips a row silently there";
  const bool sqlite = GetParam() == Engine::kSqlite;
  if (sqlite) {
    fixture_->Exec(
        "CREATE TRIGGER skip_1 BEFORE UPDATE ON Tasks WHEN OLD.Id = 1 BEGIN SELECT RAISE(IGNORE); "
        "END");
  } else {
    fixture_->Exec(
        "CREATE FUNCTION skip_1() RETURNS trigger AS $$ BEGIN IF OLD.Id = 1 THEN RETURN NULL; END "
        "IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    fixture_->Exec(
        "CREATE TRIGGER skip_1 BEFORE UPDATE ON Tasks FOR EACH ROW EXECUTE FUNCTION skip_1()");
  }
  AddEntity(1, Value("Ayşe"), "5550001");
  AddTask(1, Call("5550001"));
  AddTask(2, Call("5550001"));
  const CycleResult first = Remember();
  EXPECT_EQ(first.counts.failures, 1u);
  EXPECT_EQ(first.counts.conflicts, 0u);
  EXPECT_FALSE(first.Complete());
  EXPECT_EQ(first.first_failure.ToString().find("5550001"), std::string::npos);
  EXPECT_EQ(Task(1), "|<null>|<null>");
  EXPECT_EQ(Task(2), "Ayşe|5550001|14:35:12");
  // Set aside while it stays as it is; SQLite's calls are read whole each cycle.
  const CycleResult again = Remember();
  EXPECT_EQ(again.counts.failures, sqlite ? 1u : 0u);
  EXPECT_EQ(again.counts.written, 0u);
}

INSTANTIATE_TEST_SUITE_P(Engines, CycleTest, testing::ValuesIn(TestEngines()), EngineParamName());
INSTANTIATE_TEST_SUITE_P(Engines, RememberingCycleTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

}  // namespace
