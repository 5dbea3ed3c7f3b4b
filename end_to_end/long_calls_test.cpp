// Calls far longer than any one text parameter or server hash takes, on the
// SQL Server-compatible server through FreeTDS, as the agent meets SQL
// Server: each is completed, and none holds back the others.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "agent/mutfaknotgonder.h"
#include "testing/call_data.h"
#include "testing/process.h"
#include "testing/settings_file.h"
#include "testing/temp_dir.h"
#include "testing/test_database.h"

namespace {

class LongCallsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!OutsideSqlServer().empty())
      GTEST_SKIP() << "uses the SQL Server-compatible server's own login";
    db_ = std::make_unique<TestDatabase>(Engine::kSqlServer);
    if (!db_->unavailable().empty()) GTEST_SKIP() << db_->unavailable();
    ASSERT_TRUE(db_->ok()) << db_->error();
    settings_ = dir_.File("settings.txt");
    WriteSettingsFile(settings_, "Provider=SQLOLEDB.1;Data Source=127.0.0.1," +
                                     ConnectionStringValue(db_->connection_string(), "Port") +
                                     ";Initial Catalog=" +
                                     ConnectionStringValue(db_->connection_string(), "Database") +
                                     ";User ID=tds_admin;Password=Tds_Admin_2026");
  }
  // A call from `caller` whose CustomData is `length` characters long.
  void AddLongCall(int id, const std::string& caller, size_t length) {
    const std::string head = R"({"Source":"Zorvik","V":")" + caller + R"(","Note":")";
    const std::string pad = "Kapida odeme, zil calismiyor. ";  // one byte a character
    db_->AddTask(id, Value(""), Value(head));
    db_->Exec("UPDATE Tasks SET CustomData = CustomData + replicate(cast(? as nvarchar(max)), " +
                  std::to_string((length - head.size()) / pad.size() + 1) +
                  ") WHERE Id = " + std::to_string(id),
              {Value(pad)});
    db_->Exec("UPDATE Tasks SET CustomData = left(CustomData, " + std::to_string(length) +
              ") + N'\"}' WHERE Id = " + std::to_string(id));
  }

  TempDir dir_;
  std::unique_ptr<TestDatabase> db_;
  std::string settings_;
};

// Past 4 000 characters a text bound as its column reports it would be cut,
// and the guard would refuse the call at every tick while the run said all
// went well.
TEST_F(LongCallsTest, CallsOfAnyLengthAreCompletedAndTheRunSaysSo) {
  db_->AddEntity(1, Value("Ayşe"), Value("tel 5550001"));
  AddLongCall(1, "5550001", 4000);
  AddLongCall(2, "5550001", 5000);
  AddLongCall(3, "5550001", 70000);
  const std::string errors = dir_.File("stderr");
  Process agent(AGENT_BINARY, {"--once", "--settings", settings_, "--odbc-driver", "FreeTDS"},
                errors);
  int code = -1;
  ASSERT_TRUE(agent.Wait(std::chrono::seconds(60), &code));
  EXPECT_EQ(code, 0) << ReadFile(errors);
  for (int id = 1; id <= 3; ++id) EXPECT_EQ(db_->Task(id), "Ayşe|5550001|14:35:12") << id;
  EXPECT_EQ(db_->Scalar("SELECT len(CustomData) FROM Tasks WHERE Id = 3"), "70002");
}

// A call of millions of characters, on the server version that cannot hash
// it (the test server gives 2014's), is read whole each tick and costs no
// tick its bound: the others are completed at once, and it is named within
// three ticks of its customer's arrival.
TEST_F(LongCallsTest, AHugeCallHoldsBackNoneAndIsNamedOnceItsCustomerComes) {
  db_->AddEntity(1, Value("Veli"), Value("tel 5550002"));
  AddLongCall(1, "5550001", 6000000);
  db_->AddTask(2, Value(""), Value(Call("5550002")));
  Options options;
  options.settings_path = settings_;
  options.odbc_driver = "FreeTDS";
  Mutfaknotgonder agent(options);
  agent.Load();
  ASSERT_TRUE(agent.module().DbConnection.IsOpen()) << agent.connect_status().ToString();
  for (int tick = 0; tick < 3; ++tick) {
    const TickResult r = agent.Timer1Tick();
    EXPECT_TRUE(r.cycle.Complete())
        << tick << ": " << r.cycle.first_failure.ToString() << " " << r.cycle.query.ToString();
  }
  EXPECT_EQ(db_->Task(2), "Veli|5550002|14:35:12");
  EXPECT_EQ(db_->Task(1), "|5550001|14:35:12");
  db_->AddEntity(2, Value("Ayşe"), Value("tel 5550001"));
  for (int tick = 0; tick < 3 && db_->Task(1) != "Ayşe|5550001|14:35:12"; ++tick) {
    const TickResult r = agent.Timer1Tick();
    EXPECT_TRUE(r.cycle.Complete())
        << tick << ": " << r.cycle.first_failure.ToString() << " " << r.cycle.query.ToString();
  }
  EXPECT_EQ(db_->Task(1), "Ayşe|5550001|14:35:12");
  agent.Unload();
}

}  // namespace
