// The agent against a real server that goes away and comes back.
#include <gtest/gtest.h>

#include "agent/mutfaknotgonder.h"
#include "testing/private_server.h"
#include "testing/settings_file.h"
#include "testing/test_database.h"

namespace {

class ReconnectTest : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    server_ = std::make_unique<PrivateServer>(GetParam());
    if (!server_->unavailable().empty()) GTEST_SKIP() << server_->unavailable();
    ASSERT_TRUE(server_->ok()) << server_->error();
    db_ = std::make_unique<TestDatabase>(GetParam(), server_->connection_string());
    ASSERT_TRUE(db_->ok()) << db_->error();
    db_->AddEntity(1, Value("Ayşe"), Value("5551234"));
    options_.settings_path = dir_.File("settings.txt");
    WriteSettingsFile(options_.settings_path, db_->connection_string());
  }
  void TearDown() override { db_.reset(); }
  void AddCall(int n, const std::string& caller = "5551234") {
    db_->AddTask(n, Value(""), Value("{\"Source\":\"Zorvik\",\"V\":\"" + caller + "\"}"),
                 Value("2023-10-04 14:35:0" + std::to_string(n)));
  }
  // Name|State|StateLog of every call, in order.
  std::vector<std::string> Calls() {
    return db_->Rows("SELECT Name, State, StateLog FROM Tasks ORDER BY Id");
  }

  TempDir dir_;
  std::unique_ptr<PrivateServer> server_;
  std::unique_ptr<TestDatabase> db_;
  Options options_;
};

TEST_P(ReconnectTest, CompletesCallsStoredAfterTheServerCameBack) {
  AddCall(1);
  Mutfaknotgonder agent(options_);
  agent.Load();
  ASSERT_TRUE(agent.module().DbConnection.IsOpen()) << agent.connect_status().ToString();
  EXPECT_EQ(agent.Timer1Tick().cycle.counts.named, 1u);

  ASSERT_TRUE(server_->Stop());
  // Met by the tick's first statement, the question of its turn, or by the cycle's.
  TickResult lost = agent.Timer1Tick();
  EXPECT_TRUE(!lost.connected || lost.cycle.connection_lost);
  EXPECT_FALSE(agent.module().DbConnection.IsOpen());
  EXPECT_FALSE(agent.Timer1Tick().connected);  // one attempt, refused

  ASSERT_TRUE(server_->Start());
  AddCall(2);
  AddCall(3);
  TickResult back = agent.Timer1Tick();
  EXPECT_TRUE(back.connected);
  EXPECT_EQ(back.cycle.counts.tasks_seen, 2u);  // the first call is not visited again
  EXPECT_EQ(back.cycle.counts.named, 2u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Ayşe|5551234|14:35:01", "Ayşe|5551234|14:35:02",
                                               "Ayşe|5551234|14:35:03"}));
  agent.Unload();
}

TEST_P(ReconnectTest, CallersNobodyMatchedAreSearchedAfreshAfterReconnecting) {
  AddCall(1, "5550000");
  Mutfaknotgonder agent(options_);
  agent.Load();
  ASSERT_TRUE(agent.module().DbConnection.IsOpen()) << agent.connect_status().ToString();
  // Searched among every customer (by their digits), then remembered.
  const auto searched = [](const TickResult& t) {
    return t.cycle.counts.lookups + t.cycle.counts.narrowed;
  };
  EXPECT_EQ(searched(agent.Timer1Tick()), 1u);
  EXPECT_EQ(searched(agent.Timer1Tick()), 0u);  // remembered: nothing changed

  ASSERT_TRUE(server_->Stop());
  const TickResult lost = agent.Timer1Tick();
  EXPECT_TRUE(!lost.connected || lost.cycle.connection_lost);
  ASSERT_TRUE(server_->Start());
  // The database may not be what it was: the first cycle knows nothing.
  TickResult back = agent.Timer1Tick();
  ASSERT_TRUE(back.connected);
  EXPECT_EQ(searched(back), 1u);
  EXPECT_EQ(searched(agent.Timer1Tick()), 0u);

  db_->AddEntity(2, Value("Late"), Value("5550000"));
  TickResult named = agent.Timer1Tick();
  EXPECT_EQ(named.cycle.counts.rechecked, 1u);
  EXPECT_EQ(named.cycle.counts.named, 1u);
  agent.Unload();
}

// SQLite has no server to lose.
INSTANTIATE_TEST_SUITE_P(Engines, ReconnectTest,
                         testing::Values(Engine::kPostgres, Engine::kSqlServer), EngineParamName());

}  // namespace
