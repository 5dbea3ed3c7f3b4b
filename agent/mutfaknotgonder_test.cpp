#include "agent/mutfaknotgonder.h"

#include <gtest/gtest.h>

#include "testing/call_data.h"
#include "testing/engine_test.h"
#include "testing/settings_file.h"

namespace {

const std::string kCall = Call("5551234");

class AgentTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (NotSetUp()) return;
    fixture_->AddEntity(1, Value("Ayşe"), Value("5551234"));
    fixture_->AddTask(1, Value(""), Value(kCall));
    options_.settings_path = dir_.File("settings.txt");
    WriteSettingsFile(options_.settings_path, fixture_->connection_string());
  }
  std::string Name() { return fixture_->Scalar("SELECT Name FROM Tasks WHERE Id = 1"); }

  TempDir dir_;
  Options options_;
};

TEST_P(AgentTest, StartsFromTheSettingsFileAndCompletesCallsEachTick) {
  Mutfaknotgonder agent(options_);
  agent.Load();
  EXPECT_EQ(agent.module().RemoteMode, 1);
  ASSERT_TRUE(agent.module().DbConnection.IsOpen()) << agent.connect_status().ToString();
  EXPECT_EQ(Name(), "");  // nothing happens before the first tick
  TickResult tick = agent.Timer1Tick();
  EXPECT_TRUE(tick.connected);
  EXPECT_EQ(tick.cycle.counts.named, 1u);
  EXPECT_EQ(Name(), "Ayşe");
  EXPECT_EQ(agent.CustomTags(), kCall);
  agent.Unload();
  EXPECT_FALSE(agent.module().DbConnection.IsOpen());
  agent.Unload();  // closing twice is harmless
}

TEST_P(AgentTest, StartsWithoutSettingsOrDatabaseAndKeepsTicking) {
  options_.settings_path = dir_.File("absent.txt");
  options_.odbc_driver = "FreeTDS";
  Mutfaknotgonder agent(options_);
  agent.Load();
  EXPECT_EQ(agent.module().RemoteMode, 0);
  EXPECT_FALSE(agent.module().DbConnection.IsOpen());
  EXPECT_FALSE(agent.connect_status().ok());
  EXPECT_FALSE(agent.Timer1Tick().connected);
  EXPECT_FALSE(agent.Timer1Tick().connected);
  agent.Unload();
}

TEST_P(AgentTest, OpensALostConnectionAgainAtTheNextTick) {
  Mutfaknotgonder agent(options_);
  agent.Load();
  agent.module().DbConnection.Close();  // as if the link had dropped
  TickResult tick = agent.Timer1Tick();
  EXPECT_TRUE(tick.connected);
  EXPECT_EQ(Name(), "Ayşe");
  agent.Unload();
}

INSTANTIATE_TEST_SUITE_P(Engines, AgentTest, testing::ValuesIn(TestEngines()), EngineParamName());

}  // namespace
