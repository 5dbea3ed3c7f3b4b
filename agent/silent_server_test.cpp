// A server that stops answering on an open connection: the agent notices
// within its bounds, opens a new connection and completes what came meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agent/mutfaknotgonder.h"
#include "testing/settings_file.h"
#include "testing/silent_proxy.h"
#include "testing/test_database.h"

namespace {

// `odbc` with its Port value replaced by `port`.
std::string WithPort(const std::string& odbc, int port) {
  const size_t at = odbc.find(";Port=");
  const size_t end = odbc.find(';', at + 1);
  return odbc.substr(0, at) + ";Port=" + std::to_string(port) +
         (end == std::string::npos ? "" : odbc.substr(end));
}

class SilentServerTest : public testing::TestWithParam<Engine> {};

TEST_P(SilentServerTest, AgentNoticesWithinItsBoundAndCompletesCallsOnANewConnection) {
  TestDatabase db(GetParam());
  if (!db.unavailable().empty()) GTEST_SKIP() << db.unavailable();
  ASSERT_TRUE(db.ok()) << db.error();
  const std::string call = R"({"Source":"Zorvik","V":"5551234"})";
  db.AddEntity(1, Value("Ayşe"), Value("5551234"));
  db.AddTask(1, Value(""), Value(call));
  SilentProxy proxy(std::stoi(ConnectionStringValue(db.connection_string(), "Port")));

  TempDir dir;
  Options options;
  options.settings_path = dir.File("settings.txt");
  // A new session's first statements on the test server compile what they
  // use, which on a busy machine has taken more than two seconds.
  options.bounds.statement_timeout_seconds = 4;
  WriteSettingsFile(options.settings_path, WithPort(db.connection_string(), proxy.port()));
  Mutfaknotgonder agent(options);
  agent.Load();
  ASSERT_TRUE(agent.module().DbConnection.IsOpen()) << agent.connect_status().ToString();
  ASSERT_EQ(agent.Timer1Tick().cycle.counts.named, 1u);

  proxy.Silence();
  db.AddTask(2, Value(""), Value(call));  // stored meanwhile, straight to the server
  const auto start = std::chrono::steady_clock::now();
  const TickResult silent = agent.Timer1Tick();
  // The driver may wait for an answer to its cancel as long again.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(14));
  // Met by the tick's first statement, the question of its turn, or by the cycle's.
  EXPECT_TRUE(!silent.connected || silent.cycle.connection_lost) << silent.cycle.query.ToString();
  EXPECT_FALSE(agent.module().DbConnection.IsOpen());

  // The server keeps the silent connection's session, and with it the work
  // lock, until it finds the link dead (SQL Server's keep-alive probes);
  // here the link is cut at once, and the agent works again at its next tick.
  proxy.Cut();
  TickResult back = agent.Timer1Tick();
  for (int tick = 0; tick < 20 && back.waiting; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    back = agent.Timer1Tick();
  }
  ASSERT_TRUE(back.connected) << agent.connect_status().ToString();
  ASSERT_FALSE(back.waiting);
  EXPECT_EQ(back.cycle.counts.tasks_seen, 1u);
  EXPECT_EQ(back.cycle.counts.named, 1u);
  EXPECT_EQ(db.Rows("SELECT Name, State, StateLog FROM Tasks ORDER BY Id"),
            (std::vector<std::string>{"Ayşe|5551234|14:35:12", "Ayşe|5551234|14:35:12"}));
  agent.Unload();
}

// The SQL Server drivers bound a statement on the client. PostgreSQL's ODBC
// driver asks the server to bound it, which a server that is gone cannot do;
// there the service manager's watchdog is the bound.
INSTANTIATE_TEST_SUITE_P(Engines, SilentServerTest, testing::Values(Engine::kSqlServer),
                         EngineParamName());

}  // namespace
