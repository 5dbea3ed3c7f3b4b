#include "agent/mutfaknotgonder.h"

#include <gtest/gtest.h>

#include "testing/settings_file.h"
#include "testing/sqlite_database.h"

namespace {

const char kCall[] = R"({"Source":"Zorvik","V":"5551234"})";

class AgentTest : public testing::Test {
 protected:
  void SetUp() override {
    fixture_.Exec("INSERT INTO Entities (Id, Name, CustomData) VALUES (1, 'Ayşe', '5551234')");
    fixture_.Exec("INSERT INTO Tasks (Id, Name, CustomData, StartDate) VALUES (1, '', ?, ?)",
                  {Value(kCall), Value("2023-10-04 14:35:12")});
    options_.settings_path = fixture_.path() + ".settings";
    WriteSettingsFile(options_.settings_path, fixture_.connection_string());
  }
  std::string Name() { return fixture_.Scalar("SELECT Name FROM Tasks WHERE Id = 1"); }

  SqliteDatabase fixture_;
  Options options_;
};

TEST_F(AgentTest, StartsFromTheSettingsFileAndCompletesCallsEachTick) {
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

TEST_F(AgentTest, StartsWithoutSettingsOrDatabaseAndKeepsTicking) {
  options_.settings_path = fixture_.path() + ".absent";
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

TEST_F(AgentTest, OpensALostConnectionAgainAtTheNextTick) {
  Mutfaknotgonder agent(options_);
  agent.Load();
  agent.module().DbConnection.Close();  // as if the link had dropped
  TickResult tick = agent.Timer1Tick();
  EXPECT_TRUE(tick.connected);
  EXPECT_EQ(Name(), "Ayşe");
  agent.Unload();
}

}  // namespace
