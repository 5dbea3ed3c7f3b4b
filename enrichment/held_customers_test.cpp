// Customers another program holds: on SQL Server every reading of Entities
// passes them instead of waiting, and a customer passed is never taken for
// one deleted: the calls its callers make are named once it can be read.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "customers/customer_table.h"
#include "enrichment/cycle.h"
#include "testing/call_data.h"
#include "testing/engine_test.h"

namespace {

// Does `act` at the first search of a cycle, before its statement is sent.
class AtFirstSearch : public CycleListener {
 public:
  explicit AtFirstSearch(std::function<void()> act) : act_(std::move(act)) {}
  void Working() override {
    if (act_) std::exchange(act_, nullptr)();
  }

 private:
  std::function<void()> act_;
};

class HeldCustomersTest : public EngineTest {
 protected:
  CycleResult Tick(CycleListener* listener = nullptr) { return RunCycle(db_, listener, &memory_); }

  CycleMemory memory_;
};

// The customer whose CustomData holds a caller cannot be read at one cycle:
// at the copy's reading, or at the search itself, after the copy read it.
// The test server never reads past a held row (its readers do not wait), so
// a customer deleted then and put back unchanged after the cycle stands for
// one read past; that is what a reading past it sees. The call is named at
// the next cycle, whatever the search was.
TEST_P(HeldCustomersTest, ACallerWhoseCustomerWasUnreadableIsNamedOnceItCanBeRead) {
  enum class When { kAtTheCopysReading, kAtTheSearch };
  struct Case {
    const char* what;
    When when;
    const char* caller;
    const char* text;    // of customer 2, holding the caller
    bool changed_first;  // the customer came to hold the caller at that cycle
  } cases[] = {
      {"at the copy's reading, a caller of digits", When::kAtTheCopysReading, "5551234",
       "tel 5551234", false},
      {"at the copy's reading, a caller searched among all", When::kAtTheCopysReading,
       "+90 555 1234", "tel +90 555 1234", false},
      {"at a narrowed search", When::kAtTheSearch, "5551234", "tel 5551234", false},
      {"at a full search", When::kAtTheSearch, "+90 555 1234", "tel +90 555 1234", false},
      {"at the search among changed customers", When::kAtTheSearch, "5551234", "tel 5551234", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Elsewhere a search reads every committed row: none is passed.
    if (c.when == When::kAtTheSearch && !ReadsPastHeldCustomers(db_.dialect())) continue;
    fixture_->Clear();
    memory_.Forget();
    fixture_->AddEntity(1, Value("Bora"), Value("tel 5559876"));
    fixture_->AddEntity(2, Value("Ayşe"), Value(c.changed_first ? "tel 5550000" : c.text));
    fixture_->AddTask(1, Value(""), Value(Call("5550001")));
    Tick();
    Tick();
    fixture_->AddTask(2, Value(""), Value(Call(c.caller)));
    if (c.changed_first) {
      Tick();  // its caller is remembered: no customer holds it yet
      fixture_->Exec("UPDATE Entities SET CustomData = ? WHERE Id = 2", {Value(c.text)});
    }
    const std::function<void()> unreadable = [&] {
      fixture_->Exec("DELETE FROM Entities WHERE Id = 2");
    };
    if (c.when == When::kAtTheCopysReading) unreadable();
    AtFirstSearch at_search(c.when == When::kAtTheSearch ? unreadable : std::function<void()>());
    CycleResult r = Tick(&at_search);
    EXPECT_TRUE(r.Complete()) << r.first_failure.ToString();
    EXPECT_EQ(fixture_->Task(2), std::string("|") + c.caller + "|14:35:12");
    fixture_->AddEntity(2, Value("Ayşe"), Value(c.text));  // as it was
    r = Tick();
    EXPECT_TRUE(r.Complete()) << r.first_failure.ToString();
    EXPECT_EQ(fixture_->Task(2), std::string("Ayşe|") + c.caller + "|14:35:12");
    EXPECT_EQ(fixture_->Task(1), "|5550001|14:35:12");
  }
}

// A cycle whose searches all found their customer, or whose callers no
// customer's digits hold, asks nothing more than before.
TEST_P(HeldCustomersTest, SearchesThatFoundTheirCustomerCostNoCount) {
  fixture_->AddEntity(1, Value("Ayşe"), Value("tel +90 555 1234"));
  fixture_->AddTask(1, Value(""), Value(Call("+90 555 1234")));
  fixture_->AddTask(2, Value(""), Value(Call("5550002")));
  std::vector<std::string> statements;
  db_.ObserveStatements([&](const std::string& sql) { statements.push_back(sql); });
  const CycleResult r = Tick();
  EXPECT_TRUE(r.Complete()) << r.first_failure.ToString();
  EXPECT_EQ(r.counts.named, 1u);
  for (const std::string& sql : statements)
    EXPECT_EQ(sql.find("count(*) from Entities"), std::string::npos) << sql;
}

INSTANTIATE_TEST_SUITE_P(Engines, HeldCustomersTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

// How many times `sql` names Entities, and how many of those read past held rows.
void CountReadings(const std::string& sql, size_t* named, size_t* passing) {
  static const std::regex entities(R"(\bEntities\b)");
  static const std::regex reading(R"(\bEntities( [a-z]+)? with \(readpast, readcommittedlock\))");
  *named =
      std::distance(std::sregex_iterator(sql.begin(), sql.end(), entities), std::sregex_iterator());
  *passing =
      std::distance(std::sregex_iterator(sql.begin(), sql.end(), reading), std::sregex_iterator());
}

// Every statement on Entities the agent sends to SQL Server over real cycles
// reads past held rows: the copy's first reading, its bucket sums narrowed
// level by level, its row hashes and rows read again, the searches of every
// kind, the count after a full search that found nobody, the snapshot of a
// table without one integer key and the searches among it, and the lookups
// of a cycle without memory. Elsewhere no statement carries a hint.
TEST_P(HeldCustomersTest, EveryReadingOfTheCustomersPassesHeldRowsOnSqlServer) {
  // Keys far apart, so that the widest buckets are narrowed twice.
  for (int key : {1, 2, 3, 40, 5000, 9000})
    fixture_->AddEntity(key, Value("N" + std::to_string(key)),
                        Value("tel 55500" + std::to_string(key)));
  fixture_->AddTask(1, Value(""), Value(Call("5550040")));       // among its candidates
  fixture_->AddTask(2, Value(""), Value(Call("5559999")));       // no customer's digits
  fixture_->AddTask(3, Value(""), Value(Call("+90 555 0001")));  // among all, nobody
  fixture_->AddTask(4, Value(""), Value(Call("5551111")));
  std::vector<std::string> statements;
  const auto observe = [&](Connection& db) {
    db.ObserveStatements([&](const std::string& sql) { statements.push_back(sql); });
  };
  observe(db_);
  Tick();
  fixture_->Exec("UPDATE Entities SET CustomData = 'tel 5551111' WHERE Id = 5000");
  fixture_->Exec("DELETE FROM Entities WHERE Id = 3");
  Tick();
  RunCycle(db_);  // without memory: every caller searched among all

  fixture_->Exec("DROP TABLE Entities");
  const bool server = GetParam() == Engine::kSqlServer;
  fixture_->Exec(std::string("CREATE TABLE Entities (A int, B int, Name ") +
                 (server ? "nvarchar(255)" : "TEXT") + ", CustomData " +
                 (server ? "nvarchar(max)" : "TEXT") + ", PRIMARY KEY (A, B))");
  fixture_->Exec("INSERT INTO Entities VALUES (1, 1, 'Ayşe', 'tel 5552222')");
  fixture_->AddTask(5, Value(""), Value(Call("5552222")));
  fixture_->AddTask(6, Value(""), Value(Call("5553333")));
  Connection db;  // of its own: a connection keeps the key it first learned
  ASSERT_TRUE(db.Open(fixture_->connection_string()).ok());
  observe(db);
  CycleMemory memory;
  RunCycle(db, nullptr, &memory);
  fixture_->Exec("UPDATE Entities SET CustomData = 'tel 5553333' WHERE A = 1");
  RunCycle(db, nullptr, &memory);  // among the changed customer, by both key columns
  EXPECT_EQ(fixture_->Task(5), "Ayşe|5552222|14:35:12");
  EXPECT_EQ(fixture_->Task(6), "Ayşe|5553333|14:35:12");

  const bool passes = GetParam() == Engine::kSqlServer;
  size_t readings = 0;
  for (const std::string& sql : statements) {
    size_t named, passing;
    CountReadings(sql, &named, &passing);
    readings += named;
    EXPECT_EQ(passing, passes ? named : 0) << sql;
  }
  EXPECT_GT(readings, 0u);
  if (!passes) return;
  // Each kind of reading was sent.
  for (const char* kind : {"group by b", "<= ?)", "CustomData from Entities with", " in (?",
                           "select top 1 Name from Entities with",
                           "union all select null, null, count(*) from Entities e with",
                           "count(*) from Entities with (readpast, readcommittedlock) where",
                           "Name, CustomData from Entities with"}) {
    bool sent = false;
    for (const std::string& sql : statements) sent = sent || sql.find(kind) != std::string::npos;
    EXPECT_TRUE(sent) << kind;
  }
}

}  // namespace
