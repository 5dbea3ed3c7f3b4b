// A server that stops answering on an open connection: the agent notices
// within its bounds, opens a new connection and completes what came meanwhile.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "agent/mutfaknotgonder.h"
#include "testing/call_data.h"
#include "testing/notify_socket.h"
#include "testing/process.h"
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
  const std::string call = Call("5551234");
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

// A server that sends its answers a byte at a time: each byte would start the
// driver's time-out again, the agent's own bound ends the statement all the
// same. The link is taken as lost, and the next tick works on a new one.
class TricklingServerTest : public testing::TestWithParam<Engine> {};

TEST_P(TricklingServerTest, ItCostsOneBoundAndTheNextTickWorksOnANewConnection) {
  TestDatabase db(GetParam());
  if (!db.unavailable().empty()) GTEST_SKIP() << db.unavailable();
  ASSERT_TRUE(db.ok()) << db.error();
  const std::string call = Call("5551234");
  db.AddEntity(1, Value("Ayşe"), Value("5551234"));
  db.AddTask(1, Value(""), Value(call));
  SilentProxy proxy(std::stoi(ConnectionStringValue(db.connection_string(), "Port")));

  TempDir dir;
  Options options;
  options.settings_path = dir.File("settings.txt");
  options.bounds.statement_timeout_seconds = 4;
  WriteSettingsFile(options.settings_path, WithPort(db.connection_string(), proxy.port()));
  Mutfaknotgonder agent(options);
  agent.Load();
  ASSERT_TRUE(agent.module().DbConnection.IsOpen()) << agent.connect_status().ToString();
  ASSERT_EQ(agent.Timer1Tick().cycle.counts.named, 1u);

  proxy.Trickle(std::chrono::milliseconds(300));  // the connection open now only
  db.AddTask(2, Value(""), Value(call));
  const auto start = std::chrono::steady_clock::now();
  const TickResult slow = agent.Timer1Tick();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
  EXPECT_EQ(slow.cycle.counts.named, 0u);
  EXPECT_FALSE(agent.module().DbConnection.IsOpen());

  TickResult back = agent.Timer1Tick();
  for (int tick = 0; tick < 20 && back.waiting; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    back = agent.Timer1Tick();
  }
  ASSERT_TRUE(back.connected) << agent.connect_status().ToString();
  EXPECT_EQ(back.cycle.counts.named, 1u);
  EXPECT_EQ(db.Rows("SELECT Name, State, StateLog FROM Tasks ORDER BY Id"),
            (std::vector<std::string>{"Ayşe|5551234|14:35:12", "Ayşe|5551234|14:35:12"}));
  agent.Unload();
}

INSTANTIATE_TEST_SUITE_P(Engines, SilentServerTest, testing::Values(Engine::kSqlServer),
                         EngineParamName());

// Every driver's socket calls pass the agent's bound, PostgreSQL's too.
INSTANTIATE_TEST_SUITE_P(Engines, TricklingServerTest,
                         testing::Values(Engine::kSqlServer, Engine::kPostgres), EngineParamName());

// `--once` against a server that trickles, with the bounds the agent ships
// with: it ends within them, exit 1, in one line that says which bound passed.
TEST(TricklingServerOnceTest, EndsWithinItsBoundsInOneLine) {
  TestDatabase db(Engine::kSqlServer);
  if (!db.unavailable().empty()) GTEST_SKIP() << db.unavailable();
  ASSERT_TRUE(db.ok()) << db.error();
  db.AddTask(1, Value(""), Value(Call("5551234")));
  struct Case {
    const char* what;
    int from_request;  // see SilentProxy::TrickleNew
    std::chrono::milliseconds gap;
    const char* said;
    int bound_seconds;
  } cases[] = {
      {"its pre-login answer a byte every 5 s", 0, std::chrono::milliseconds(5000),
       "the login within 15 s", 15},
      {"its answers after the first statement, a byte a second", 3, std::chrono::milliseconds(1000),
       "no complete answer within 30 s", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SilentProxy proxy(std::stoi(ConnectionStringValue(db.connection_string(), "Port")));
    proxy.TrickleNew(c.from_request, c.gap);
    TempDir dir;
    WriteSettingsFile(dir.File("settings.txt"), WithPort(db.connection_string(), proxy.port()));
    const auto start = std::chrono::steady_clock::now();
    Process agent(AGENT_BINARY, {"--once", "--settings", dir.File("settings.txt")},
                  dir.File("stderr"));
    int code = -1;
    ASSERT_TRUE(agent.Wait(std::chrono::milliseconds(75000), &code)) << "still running";
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(c.bound_seconds));
    EXPECT_LT(took, std::chrono::seconds(c.bound_seconds + 15));
    const std::string errors = ReadFile(dir.File("stderr"));
    EXPECT_EQ(code, 1) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
    EXPECT_EQ(db.Task(1), "|<null>|<null>");
  }
}

// A server that answers every statement slowly, each within its bound: the
// service manager's watchdog hears of the agent before every statement, so
// that the longest silence is one statement's, not a cycle's.
TEST(TricklingServerWatchdogTest, EveryStatementFeedsTheWatchdog) {
  TestDatabase db(Engine::kSqlServer);
  if (!db.unavailable().empty()) GTEST_SKIP() << db.unavailable();
  ASSERT_TRUE(db.ok()) << db.error();
  db.AddEntity(1, Value("Ayşe"), Value("5551234"));
  db.AddTask(1, Value(""), Value(Call("5551234")));
  SilentProxy proxy(std::stoi(ConnectionStringValue(db.connection_string(), "Port")));
  proxy.DelayNew(2, std::chrono::milliseconds(1500));  // each statement, well within its bound
  TempDir dir;
  WriteSettingsFile(dir.File("settings.txt"), WithPort(db.connection_string(), proxy.port()));
  NotifySocket manager(dir.File("notify"));
  ASSERT_TRUE(manager.ok());
  setenv("NOTIFY_SOCKET", dir.File("notify").c_str(), 1);
  Process agent(AGENT_BINARY, {"--settings", dir.File("settings.txt")}, dir.File("stderr"));
  unsetenv("NOTIFY_SOCKET");
  ASSERT_FALSE(manager.ReadUntil("READY=1", std::chrono::milliseconds(60000)).empty());
  // From the first tick on, ten seconds after the start; before it the agent
  // connects, then only waits for its timer.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  while (Clock::now() - started < std::chrono::milliseconds(9500))
    manager.ReadUntil("WATCHDOG=1", std::chrono::milliseconds(500));
  ASSERT_FALSE(manager.ReadUntil("WATCHDOG=1", std::chrono::milliseconds(60000)).empty());
  const Clock::time_point ready = Clock::now();
  Clock::time_point last = ready;
  Clock::duration longest{0};
  bool cycle_ended = false;
  while (!cycle_ended && Clock::now() - ready < std::chrono::seconds(120)) {
    const std::vector<std::string> said =
        manager.ReadUntil("WATCHDOG=1", std::chrono::milliseconds(60000));
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, now - last);
    last = now;
    for (const std::string& message : said)
      cycle_ended = cycle_ended || message.rfind("STATUS=cycle 1", 0) == 0;
    if (said.empty()) break;
  }
  const auto whole = Clock::now() - ready;
  agent.Signal(SIGTERM);
  int code = -1;
  EXPECT_TRUE(agent.Wait(std::chrono::milliseconds(40000), &code));
  EXPECT_TRUE(cycle_ended) << ReadFile(dir.File("stderr"));
  // The first cycle sends several statements, each slow.
  EXPECT_GT(whole, std::chrono::seconds(8));
  // Before, the cycle's statements up to its first call went unheard.
  EXPECT_LT(longest, whole / 3)
      << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms of "
      << std::chrono::duration_cast<std::chrono::milliseconds>(whole).count();
  EXPECT_EQ(db.Task(1), "Ayşe|5551234|14:35:12");
}

}  // namespace
