#include "enrichment/cycle.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/sqlite_database.h"

namespace {

class CycleTest : public testing::Test {
 protected:
  void SetUp() override {
    Status s = db_.Open(fixture_.connection_string());
    ASSERT_TRUE(s.ok()) << s.ToString();
  }

  void AddTask(int id, const std::string& custom_data, Value name = Value(""),
               Value start = Value("2023-10-04 14:35:12")) {
    fixture_.Exec("INSERT INTO Tasks (Id, Name, CustomData, StartDate) VALUES (?, ?, ?, ?)",
                  {Value(std::to_string(id)), name, Value(custom_data), start});
  }
  void AddEntity(int id, Value name, const std::string& custom_data) {
    fixture_.Exec("INSERT INTO Entities (Id, Name, CustomData) VALUES (?, ?, ?)",
                  {Value(std::to_string(id)), name, Value(custom_data)});
  }
  static std::string Call(const std::string& caller) {
    return R"({"Source":"Zorvik","V":")" + caller + R"("})";
  }
  // Name|State|StateLog of a task, with <null> for null.
  std::string Task(int id) {
    return fixture_.Scalar(
        "SELECT IFNULL(Name, '<null>') || '|' || IFNULL(State, '<null>') || '|' ||"
        " IFNULL(StateLog, '<null>') FROM Tasks WHERE Id = " +
        std::to_string(id));
  }
  std::vector<std::string> Snapshot(const std::string& table) {
    return fixture_.Column(
        "SELECT quote(Id) || quote(Name) || quote(CustomData)" +
        std::string(table == "Tasks" ? " || quote(State) || quote(StateLog) || quote(StartDate)"
                                     : "") +
        " FROM " + table + " ORDER BY Id");
  }
  CycleResult Run(CycleListener* listener = nullptr) {
    return RunCycle(db_, &custom_tags_, listener);
  }

  SqliteDatabase fixture_;
  Connection db_;
  std::string custom_tags_;
};

TEST_F(CycleTest, CompletesACallFromItsCustomer) {
  AddEntity(1, Value("  Ayşe Yılmaz  "), R"({"Phone":"5551234","Address":"Kadıköy"})");
  AddTask(1, Call("  5551234 "));
  CycleResult r = Run();
  ASSERT_TRUE(r.query.ok()) << r.query.ToString();
  EXPECT_EQ(Task(1), "Ayşe Yılmaz|5551234|14:35:12");
  EXPECT_EQ(r.counts.tasks_seen, 1u);
  EXPECT_EQ(r.counts.named, 1u);
  EXPECT_EQ(r.counts.written, 1u);
  EXPECT_EQ(custom_tags_, Call("  5551234 "));

  // A named call is never selected again.
  fixture_.Exec("UPDATE Tasks SET State = 'kept'");
  EXPECT_EQ(Run().counts.tasks_seen, 0u);
  EXPECT_EQ(Task(1), "Ayşe Yılmaz|kept|14:35:12");
}

TEST_F(CycleTest, LeavesRowsThatAreNotUnnamedCallsUntouched) {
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

TEST_F(CycleTest, EmptyTablesGiveACycleThatChangesNothing) {
  CycleResult r = Run();
  EXPECT_TRUE(r.query.ok());
  EXPECT_EQ(r.counts.tasks_seen, 0u);
  EXPECT_EQ(r.counts.statements, 1u);
}

TEST_F(CycleTest, MarkerMayStandAnywhereInCustomData) {
  AddEntity(1, Value("Customer"), "5551234");
  AddTask(1, R"({"Device":"line-zorvik-2","V":"5551234"})");
  Run();
  EXPECT_EQ(Task(1), "Customer|5551234|14:35:12");
}

TEST_F(CycleTest, CallWithoutCallerValueGetsStateAndTimeButNoLookup) {
  AddEntity(1, Value("Anyone"), "x");
  AddTask(1, R"({"Source":"Zorvik"})");
  CycleResult r = Run();
  EXPECT_EQ(Task(1), "||14:35:12");
  EXPECT_EQ(r.counts.statements, 2u);      // the task query and the write-back, no lookup
  EXPECT_EQ(Run().counts.tasks_seen, 1u);  // still unnamed, visited again
}

TEST_F(CycleTest, CustomerNamesNullEmptyAndPadded) {
  AddEntity(1, Value(), "111");
  AddEntity(2, Value(""), "222");
  AddEntity(3, Value("   "), "333");
  AddEntity(4, Value("  Ğülşen İşçi  "), "444");
  for (int id = 1; id <= 4; ++id) AddTask(id, Call(std::string(3, static_cast<char>('0' + id))));
  Run();
  EXPECT_EQ(Task(1), "<null>|111|14:35:12");  // null name: no longer selected
  EXPECT_EQ(Task(2), "|222|14:35:12");
  EXPECT_EQ(Task(3), "|333|14:35:12");
  EXPECT_EQ(Task(4), "Ğülşen İşçi|444|14:35:12");
  EXPECT_EQ(Run().counts.tasks_seen, 2u);  // the empty names are looked up again
}

TEST_F(CycleTest, UnmatchedCallerIsNamedOnceTheCustomerExists) {
  AddTask(1, Call("5550000"));
  CycleResult first = Run();
  EXPECT_EQ(first.counts.written, 1u);
  EXPECT_EQ(first.counts.named, 0u);
  EXPECT_EQ(Task(1), "|5550000|14:35:12");
  AddEntity(1, Value("Late Customer"), "5550000");
  EXPECT_EQ(Run().counts.named, 1u);
  EXPECT_EQ(Task(1), "Late Customer|5550000|14:35:12");
}

TEST_F(CycleTest, RepeatedCallerIsLookedUpOncePerCycle) {
  AddEntity(1, Value("Regular"), "5551234");
  for (int id = 1; id <= 3; ++id) AddTask(id, Call("5551234"));
  AddTask(4, Call("5550000"));
  AddTask(5, Call("5550000"));
  CycleResult r = Run();
  // The task query, one lookup per distinct caller, one write-back per task.
  EXPECT_EQ(r.counts.statements, 1u + 2u + 5u);
  EXPECT_EQ(r.counts.rows_read, 5u + 1u);
  EXPECT_EQ(r.counts.named, 3u);
  for (int id = 1; id <= 3; ++id) EXPECT_EQ(Task(id), "Regular|5551234|14:35:12");
  EXPECT_EQ(Task(5), "|5550000|14:35:12");
  // The next cycle looks again: a customer may have been added meanwhile.
  AddEntity(2, Value("New"), "5550000");
  EXPECT_EQ(Run().counts.named, 2u);
}

TEST_F(CycleTest, TwoMatchingCustomersGiveOneOfThem) {
  AddEntity(1, Value("First"), "5551234");
  AddEntity(2, Value("Second"), "tel 5551234");
  AddTask(1, Call("5551234"));
  Run();
  const std::string task = Task(1);
  EXPECT_TRUE(task == "First|5551234|14:35:12" || task == "Second|5551234|14:35:12") << task;
}

TEST_F(CycleTest, TimeOfDayComesFromTheStartValue) {
  AddTask(1, Call("1"), Value(""), Value("2023-10-04 00:00:00"));
  AddTask(2, Call("2"), Value(""), Value());
  AddTask(3, Call("3"), Value(""), Value(DateTime{2024, 2, 29, 23, 59, 58, 999000000}));
  Run();
  EXPECT_EQ(Task(1), "|1|00:00:00");
  EXPECT_EQ(Task(2), "|2|<null>");
  EXPECT_EQ(Task(3), "|3|23:59:58");
}

// Caller values that would change the lookup statement or act as wildcards if
// they were spliced into it. Customer 1 is a decoy that a wildcard would find
// first; customer 2 holds the value literally.
TEST_F(CycleTest, HostileCallerValuesMatchOnlyThemselves) {
  const std::string values[] = {
      "O'Brien", "1' --", "1'; DELETE FROM Entities; --", "%", "5_5", "[0-9]", "5\\5", "/* 1 */",
      "1;2",     "%'%",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    fixture_.Exec("DELETE FROM Tasks");
    fixture_.Exec("DELETE FROM Entities");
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

TEST_F(CycleTest, BlankCallerValueIsNotLookedUp) {
  AddEntity(1, Value("Stranger"), "anything");
  AddTask(1, Call("    "));
  CycleResult r = Run();
  EXPECT_EQ(Task(1), "||14:35:12");
  EXPECT_EQ(r.counts.named, 0u);
}

// Changes a task from another connection after the cycle has read it.
class Meddler : public CycleListener {
 public:
  explicit Meddler(std::function<void()> meddle) : meddle_(std::move(meddle)) {}
  void TaskStarted(const Recordset&) override { meddle_(); }
  void StepFailed(const Status& s) override { failures.push_back(s); }
  std::vector<Status> failures;

 private:
  std::function<void()> meddle_;
};

TEST_F(CycleTest, ConcurrentChangeIsNotOverwritten) {
  AddEntity(1, Value("Ours"), "5551234");
  AddTask(1, Call("5551234"));
  AddTask(2, Call("5551234"));
  Meddler meddler([&] {
    fixture_.Exec("UPDATE Tasks SET Name = 'Cashier Typed', State = 'theirs' WHERE Id = 1");
  });
  CycleResult r = Run(&meddler);
  EXPECT_EQ(Task(1), "Cashier Typed|theirs|<null>");
  EXPECT_EQ(Task(2), "Ours|5551234|14:35:12");  // the cycle goes on with the next row
  EXPECT_EQ(r.counts.conflicts, 1u);
  EXPECT_EQ(r.counts.written, 1u);
  ASSERT_EQ(meddler.failures.size(), 1u);
  EXPECT_EQ(meddler.failures[0].code(), Status::Code::kConflict);
}

TEST_F(CycleTest, FailingWriteBackSkipsOnlyThatRow) {
  AddEntity(1, Value("Ours"), "5551234");
  AddTask(1, Call("5551234"));
  AddTask(2, Call("5551234"));
  fixture_.Exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON Tasks WHEN OLD.Id = 1"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  CycleResult r = Run();
  EXPECT_EQ(r.counts.failures, 1u);
  EXPECT_EQ(Task(1), "|<null>|<null>");
  EXPECT_EQ(Task(2), "Ours|5551234|14:35:12");
}

TEST_F(CycleTest, MissingTableGivesACycleThatDoesNothing) {
  fixture_.Exec("DROP TABLE Tasks");
  CycleResult r = Run();
  EXPECT_FALSE(r.query.ok());
  EXPECT_FALSE(r.connection_lost);
  EXPECT_EQ(r.counts.tasks_seen, 0u);
}

TEST_F(CycleTest, ClosedConnectionIsReportedAsLost) {
  AddTask(1, Call("1"));
  db_.Close();
  CycleResult r = Run();
  EXPECT_FALSE(r.query.ok());
  EXPECT_TRUE(r.connection_lost);
}

}  // namespace
