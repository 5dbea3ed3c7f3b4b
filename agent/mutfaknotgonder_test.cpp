/*
 * Drives a whole agent through `Load`, `Timer1Tick` and `Unload` against a real database, once for
 * each engine. The fixture holds one customer, one unnamed call from the same number and a
 * settings file that leads to them, so a cycle that worked shows as the customer's name on task 1.
 * The last test also replaces the clock and the output, to pass ten minutes at once and to read
 * what the agent says.
 */
#include "agent/mutfaknotgonder.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/call_data.h"
#include "testing/engine_test.h"
#include "testing/settings_file.h"

namespace {

const std::string kCall = Call("5551234");

class AgentTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip or fatal failure in the base's `SetUp` leaves only that function, so this one has to
    // stop by itself before it uses `fixture_`.
    if (NotSetUp()) return;
    fixture_->AddEntity(1, Value("Ayşe"), Value("5551234"));
    fixture_->AddTask(1, Value(""), Value(kCall));
    options_.settings_path = dir_.File("settings.txt");
    WriteSettingsFile(options_.settings_path, fixture_->connection_string());
  }
  // Reads through the fixture's connection, so it works whether or not the agent's is open.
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
  // The cycle's listener stored the call's data here when the call was read.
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
  // Each tick tries to connect, fails and returns early; the second shows that the first left the
  // agent able to go on.
  EXPECT_FALSE(agent.Timer1Tick().connected);
  EXPECT_FALSE(agent.Timer1Tick().connected);
  agent.Unload();
}

TEST_P(AgentTest, OpensALostConnectionAgainAtTheNextTick) {
  Mutfaknotgonder agent(options_);
  agent.Load();
  agent.module().DbConnection.Close();  // as if the link had dropped
  // One tick both reconnects and runs the cycle. No login was refused before, so there is no wait
  // to sit out.
  TickResult tick = agent.Timer1Tick();
  EXPECT_TRUE(tick.connected);
  EXPECT_EQ(Name(), "Ayşe");
  agent.Unload();
}

// The POS's integrator changes the login's password on the server and then
// in the settings file. Until the file changes, the old password is refused
// less and less often, so that a lockout policy does not lock the POS's own
// login; once it changes, the running agent connects with the new one.
TEST_P(AgentTest, ANewPasswordInTheFileIsUsedAndARefusedOneTriedLessOften) {
  if (GetParam() != Engine::kSqlServer) GTEST_SKIP() << "changes a login of the server";
  if (!OutsideSqlServer().empty()) GTEST_SKIP() << "changes a login of the test server";
  std::random_device random;
  // A random name keeps the login from clashing with one left on the server by another run.
  const std::string login = "till" + std::to_string(random() % 1000000000);
  fixture_->Exec("CREATE LOGIN " + login + " WITH PASSWORD = 'Old_Pass_7'");
  // A sysadmin can enter the test database without a user of its own there.
  fixture_->Exec("ALTER SERVER ROLE sysadmin ADD MEMBER " + login);
  const std::string odbc = fixture_->connection_string();
  const auto settings = [&](const std::string& password) {
    WriteSettingsFile(options_.settings_path,
                      "Data Source=127.0.0.1," + ConnectionStringValue(odbc, "Port") +
                          ";Initial Catalog=" + ConnectionStringValue(odbc, "Database") +
                          ";User ID=" + login + ";Password=" + password);
  };
  settings("Old_Pass_7");
  options_.odbc_driver = "FreeTDS";
  options_.verbose = true;
  // The agent reads this clock through `output.now`, so the waits between logins pass without real
  // time. It and the other locals captured below are declared before the agent and so outlive it.
  Clock::time_point now{};
  int refused = 0;
  std::vector<std::string> said;
  StatusOutput output;
  output.line = [&](Priority, const std::string& line) {
    if (line.find("the server refused the login") != std::string::npos) ++refused;
    said.push_back(line);
  };
  output.system_log = [](SystemEvent, Priority, const std::string&) {};
  output.now = [&] { return now; };
  Mutfaknotgonder agent(options_, output);
  agent.Load();
  ASSERT_TRUE(agent.module().DbConnection.IsOpen()) << agent.connect_status().ToString();
  fixture_->Exec("ALTER LOGIN " + login + " WITH PASSWORD = 'New_Pass_77'");
  agent.module().DbConnection.Close();     // as after the server's restart
  // Logins are due at 10, 20, 40, 80, 160 and 320 s. The wait is then capped at 300 s, which puts
  // the seventh at 620 s, after the last tick at 600 s; hence at most six refusals.
  for (int tick = 0; tick < 60; ++tick) {  // ten minutes
    now += std::chrono::seconds(10);
    EXPECT_FALSE(agent.Timer1Tick().connected);
  }
  EXPECT_GE(refused, 2);
  EXPECT_LE(refused, 6);
  settings("New_Pass_77");
  // It is now 610 s, still before the login due at 620 s. The tick connects only because the
  // changed file resets the wait.
  now += std::chrono::seconds(10);
  EXPECT_TRUE(agent.Timer1Tick().connected) << agent.connect_status().ToString();
  EXPECT_EQ(Name(), "Ayşe");
  bool change_said = false;
  for (const std::string& line : said) {
    // `Pass_7` is part of both passwords, so this one search finds either in a line.
    EXPECT_EQ(line.find("Pass_7"), std::string::npos) << line;
    if (line.find("changed and was read again") != std::string::npos) change_said = true;
  }
  EXPECT_TRUE(change_said);
  // The session has to end first: SQL Server does not drop a login that is still logged in.
  agent.Unload();
  (void)fixture_->admin().Execute("DROP LOGIN " + login);
}

INSTANTIATE_TEST_SUITE_P(Engines, AgentTest, testing::ValuesIn(TestEngines()), EngineParamName());

}  // namespace
