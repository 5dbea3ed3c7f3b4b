// The agent against a real server that goes away and comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "agent/mutfaknotgonder.h"
#include "testing/call_data.h"
#include "testing/private_server.h"
#include "testing/settings_file.h"
#include "testing/silent_proxy.h"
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
    db_->AddTask(n, Value(""), Value(Call(caller)),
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

// The agent on the run's shared server, behind a proxy that may cut its
// link, with what it says (without --verbose) kept on a clock the test moves
// by a tick each tick.
class FailingTickTest : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>(GetParam());
    if (!db_->unavailable().empty()) GTEST_SKIP() << db_->unavailable();
    ASSERT_TRUE(db_->ok()) << db_->error();
    db_->AddEntity(1, Value("Ayşe"), Value("5551234"));
    AddCall(1);
    const std::string odbc = db_->connection_string();
    proxy_ = std::make_unique<SilentProxy>(std::stoi(ConnectionStringValue(odbc, "Port")));
    const size_t port = odbc.find(";Port="), end = odbc.find(';', port + 1);
    options_.settings_path = dir_.File("settings.txt");
    // Only the login is encrypted, so that the proxy sees the statements.
    WriteSettingsFile(options_.settings_path,
                      odbc.substr(0, port) + ";Port=" + std::to_string(proxy_->port()) +
                          odbc.substr(end) +
                          (GetParam() == Engine::kSqlServer ? ";Encryption=off" : ""));
    // A new session's first statements on the test server compile what they
    // use, which on a busy machine has taken more than two seconds.
    options_.bounds.statement_timeout_seconds = 4;
  }
  void AddCall(int n) { db_->AddTask(n, Value(""), Value(Call("5551234"))); }
  std::unique_ptr<Mutfaknotgonder> Agent() {
    StatusOutput out;
    out.line = [this](Priority, const std::string& line) { said_.push_back(line); };
    // What these tests count are failures and their ends: the story's
    // lines (the start, the role, the settings) are left out.
    out.system_log = [this](SystemEvent event, Priority, const std::string& line) {
      const bool story = event == SystemEvent::kStarted || event == SystemEvent::kRoleChanged ||
                         event == SystemEvent::kSettingsChanged;
      if (story && !said_.empty() && said_.back() == line) said_.pop_back();
    };
    out.now = [this] { return now_; };
    return std::make_unique<Mutfaknotgonder>(options_, out);
  }
  // The next tick, ten seconds on. A session the server has not yet ended
  // may still hold the work lock for a moment: the agent then waits, which
  // the test does not count as a tick.
  TickResult Tick(Mutfaknotgonder& agent) {
    now_ += std::chrono::seconds(10);
    TickResult tick = agent.Timer1Tick();
    for (int again = 0; again < 40 && tick.waiting; ++again) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      tick = agent.Timer1Tick();
    }
    return tick;
  }

  TempDir dir_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<SilentProxy> proxy_;
  Options options_;
  Clock::time_point now_{};
  std::vector<std::string> said_;
};

// The link breaks under every task query: the agent connects again at each
// tick and loses the link before the cycle ends. That is one failure, said
// once, and its end once a cycle has worked.
TEST_P(FailingTickTest, ALinkLostUnderEveryTaskQueryIsOneLineAndItsEndOneMore) {
  proxy_->CutWhenSent("Zorvik");
  std::unique_ptr<Mutfaknotgonder> agent = Agent();
  agent->Load();
  ASSERT_TRUE(agent->module().DbConnection.IsOpen()) << agent->connect_status().ToString();
  for (int tick = 1; tick <= 6; ++tick) {  // 65 s
    const TickResult lost = Tick(*agent);
    ASSERT_TRUE(lost.connected) << tick << ": " << agent->connect_status().ToString();
    EXPECT_TRUE(lost.cycle.connection_lost) << tick << ": " << lost.cycle.query.ToString();
  }
  ASSERT_EQ(said_.size(), 1u) << testing::PrintToString(said_);
  EXPECT_EQ(said_[0].rfind("connection lost: ", 0), 0u) << said_[0];

  proxy_->CutWhenSent("");
  EXPECT_EQ(Tick(*agent).cycle.counts.named, 1u);
  ASSERT_EQ(said_.size(), 2u) << testing::PrintToString(said_);
  EXPECT_EQ(said_[1], "connected again after 1 min 0 s, 6 failed attempts");
  agent->Unload();
}

// The task query waits for a table another program holds locked, past the
// bound of a statement, at every tick. That is the task query's failure, said
// once, not a lost link, whether the server drops the link when the driver
// cancels the query (the test server) or keeps it (SQL Server, PostgreSQL).
TEST_P(FailingTickTest, ATaskQueryPastItsBoundIsOneLineAndNoLostLink) {
  // The statements' bound cuts first, and the driver's wait for its cancel
  // (as long again) ends before the lock's: a session the test server keeps
  // for a query it was not told to cancel then gives up the work lock soon.
  options_.bounds.lock_timeout_ms = 10000;
  std::unique_ptr<Mutfaknotgonder> agent = Agent();
  agent->Load();
  ASSERT_TRUE(agent->module().DbConnection.IsOpen()) << agent->connect_status().ToString();
  ASSERT_EQ(Tick(*agent).cycle.counts.named, 1u);

  // The test server does not answer the driver's cancel, and the link is
  // then dead; SQL Server and PostgreSQL do, and it is kept.
  const bool answers_cancel = GetParam() == Engine::kPostgres || !OutsideSqlServer().empty();
  AddCall(2);
  Connection pos;
  ASSERT_TRUE(pos.Open(db_->connection_string()).ok());
  ASSERT_TRUE(pos.BeginTransaction().ok());
  ASSERT_TRUE(pos.Execute("ALTER TABLE Tasks ADD Extra int").ok());
  for (int tick = 1; tick <= 2; ++tick) {
    const TickResult slow = Tick(*agent);
    EXPECT_FALSE(slow.cycle.query.ok()) << tick;
    EXPECT_EQ(agent->module().DbConnection.IsOpen(), answers_cancel) << tick;
  }
  ASSERT_TRUE(pos.EndTransaction(false).ok());
  EXPECT_EQ(Tick(*agent).cycle.counts.named, 1u);
  EXPECT_EQ(said_, (std::vector<std::string>{
                       "the task query takes longer than 4 s, the bound of a statement",
                       "the task query works again after 20 s, 2 failed attempts",
                   }));
  agent->Unload();
}

// With --verbose a cycle's failure is said once, not once as a skipped step
// and again as the cycle's end.
TEST_P(FailingTickTest, EachFailureIsSaidOnceWhenVerbose) {
  options_.verbose = true;
  std::unique_ptr<Mutfaknotgonder> agent = Agent();
  agent->Load();
  ASSERT_TRUE(agent->module().DbConnection.IsOpen()) << agent->connect_status().ToString();
  const auto times_said = [this](const std::string& reason) {
    return std::count_if(said_.begin(), said_.end(), [&](const std::string& line) {
      return line.find(reason) != std::string::npos;
    });
  };
  proxy_->CutWhenSent("Zorvik");
  const TickResult lost = Tick(*agent);
  ASSERT_TRUE(lost.cycle.connection_lost);
  ASSERT_FALSE(lost.cycle.query.ok());
  EXPECT_EQ(times_said(lost.cycle.query.Reason()), 1) << testing::PrintToString(said_);

  proxy_->CutWhenSent("");
  db_->Exec("DROP TABLE Tasks");
  const TickResult failed = Tick(*agent);
  ASSERT_FALSE(failed.cycle.query.ok());
  ASSERT_FALSE(failed.cycle.connection_lost) << failed.cycle.query.ToString();
  EXPECT_EQ(times_said(failed.cycle.query.Reason()), 1) << testing::PrintToString(said_);
  agent->Unload();
}

// SQLite has no link to lose.
INSTANTIATE_TEST_SUITE_P(Engines, FailingTickTest,
                         testing::Values(Engine::kPostgres, Engine::kSqlServer), EngineParamName());

}  // namespace
