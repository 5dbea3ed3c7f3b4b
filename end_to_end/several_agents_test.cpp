// Several agents on one database, as when every till runs one: one works,
// the others wait, and another takes over when the working one stops.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <regex>
#include <thread>

#include "testing/call_data.h"
#include "testing/engine_test.h"
#include "testing/process.h"
#include "testing/settings_file.h"
#include "testing/silent_proxy.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class SeveralAgentsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (NotSetUp()) return;
    if (GetParam() == Engine::kSqlite)
      GTEST_SKIP() << "agents on one SQLite file are not coordinated";
  }

  struct Agent {
    std::unique_ptr<Process> process;
    std::string log;
  };

  // Starts an agent whose settings name `connection_string`.
  void Start(const std::string& connection_string) {
    const std::string n = std::to_string(agents_.size());
    WriteSettingsFile(dir_.File("settings" + n), connection_string);
    Agent agent;
    agent.log = dir_.File("agent" + n + ".log");
    agent.process = std::make_unique<Process>(
        AGENT_BINARY,
        std::vector<std::string>{"--verbose", "--settings", dir_.File("settings" + n)}, agent.log);
    agents_.push_back(std::move(agent));
  }
  std::string Said(size_t agent) { return ReadFile(agents_[agent].log); }
  // How many agents said they wait for another.
  int Waiting() {
    int waiting = 0;
    for (size_t i = 0; i < agents_.size(); ++i)
      if (Said(i).find("another agent works on this database; waiting") != std::string::npos)
        ++waiting;
    return waiting;
  }
  // The first agent to say `what` within `limit`; -1 when none did.
  int FirstToSay(const std::string& what, seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (size_t i = 0; i < agents_.size(); ++i)
        if (Said(i).find(what) != std::string::npos) return static_cast<int>(i);
      std::this_thread::sleep_for(milliseconds(100));
    }
    return -1;
  }
  void AddCall(int id) {
    fixture_->AddTask(id, Value(""), Value(Call("5550" + std::to_string(1000 + id))));
  }
  // Waits up to `limit` for every call to hold its caller value.
  bool AllCompleted(seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fixture_->Scalar("SELECT COUNT(*) FROM Tasks WHERE State IS NULL") == "0") return true;
      std::this_thread::sleep_for(milliseconds(200));
    }
    return false;
  }
  void StopAll() {
    for (Agent& agent : agents_) {
      agent.process->Signal(SIGTERM);
      int code = -1;
      EXPECT_TRUE(agent.process->Wait(milliseconds(20000), &code));
    }
  }
  // The counts of every cycle an agent said it ran: written and conflicts.
  struct Cycles {
    int cycles = 0, written = 0, conflicts = 0;
  };
  Cycles CyclesOf(size_t agent) {
    Cycles c;
    // A cycle line leaves out the counts that are zero.
    static const std::regex line(R"(cycle \d+: ([^;\n]*))");
    static const std::regex written(R"((\d+) written)"), conflicts(R"((\d+) changed by someone)");
    const std::string said = Said(agent);
    for (std::sregex_iterator it(said.begin(), said.end(), line), end; it != end; ++it) {
      ++c.cycles;
      const std::string counts = (*it)[1];
      std::smatch m;
      if (std::regex_search(counts, m, written)) c.written += std::stoi(m[1]);
      if (std::regex_search(counts, m, conflicts)) c.conflicts += std::stoi(m[1]);
    }
    return c;
  }

  TempDir dir_;
  std::vector<Agent> agents_;
};

TEST_P(SeveralAgentsTest, ThreeAgentsDoTheWorkOfOne) {
  for (int id = 1; id <= 200; ++id) {
    fixture_->AddEntity(id, Value("Customer " + std::to_string(id)),
                        Value("tel 5550" + std::to_string(1000 + id)));
    AddCall(id);
  }
  for (int i = 0; i < 3; ++i) Start(fixture_->connection_string());
  ASSERT_TRUE(AllCompleted(seconds(60)));
  EXPECT_EQ(fixture_->Scalar("SELECT COUNT(*) FROM Tasks WHERE Name = ''"), "0");
  // Every agent has had its first tick.
  for (int i = 0; i < 100 && Waiting() < 2; ++i) std::this_thread::sleep_for(milliseconds(100));
  // --once beside them does nothing, and says so.
  WriteSettingsFile(dir_.File("once.settings"), fixture_->connection_string());
  Process once(AGENT_BINARY, {"--once", "--settings", dir_.File("once.settings")},
               dir_.File("once.log"));
  int code = -1;
  ASSERT_TRUE(once.Wait(milliseconds(30000), &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir_.File("once.log")),
            "mutfaknotgonder: another agent works on this database; waiting; nothing done\n");
  StopAll();
  int working = 0, written = 0;
  for (size_t i = 0; i < agents_.size(); ++i) {
    const Cycles c = CyclesOf(i);
    EXPECT_EQ(c.conflicts, 0) << Said(i);
    written += c.written;
    if (c.cycles > 0) ++working;
  }
  EXPECT_EQ(working, 1);
  EXPECT_EQ(Waiting(), 2);
  EXPECT_EQ(written, 200);  // every call written once
}

TEST_P(SeveralAgentsTest, AnotherTakesOverWithinTwoTicksWhenTheWorkerIsKilled) {
  fixture_->AddEntity(1, Value("Ayşe"), Value("tel 55501001"));
  AddCall(1);
  Start(fixture_->connection_string());
  Start(fixture_->connection_string());
  const int worker = FirstToSay("this agent works on this database", seconds(30));
  ASSERT_GE(worker, 0) << Said(0) << Said(1);
  ASSERT_TRUE(AllCompleted(seconds(30)));
  agents_[worker].process->Signal(SIGKILL);
  AddCall(2);
  EXPECT_TRUE(AllCompleted(seconds(25))) << Said(1 - worker);
  EXPECT_NE(Said(1 - worker).find("works on this database now"), std::string::npos)
      << Said(1 - worker);
  StopAll();
}

TEST_P(SeveralAgentsTest, ADroppedLinkReleasesTheLock) {
  const std::string direct = fixture_->connection_string();
  const size_t at = direct.find(";Port=") + 6;
  const size_t end = direct.find(';', at);
  SilentProxy proxy(std::stoi(direct.substr(at, end - at)));
  AddCall(1);
  Start(direct.substr(0, at) + std::to_string(proxy.port()) + direct.substr(end));
  ASSERT_EQ(FirstToSay("this agent works on this database", seconds(30)), 0) << Said(0);
  Start(direct);
  ASSERT_EQ(FirstToSay("another agent works on this database; waiting", seconds(30)), 1) << Said(1);
  // The first agent's link is gone, and stays so: the server ends its
  // session, and the second agent, not the first come back, takes the turn.
  proxy.RefuseNew();
  proxy.Cut();
  AddCall(2);
  EXPECT_TRUE(AllCompleted(seconds(25))) << Said(0) << Said(1);
  EXPECT_NE(Said(1).find("works on this database now"), std::string::npos) << Said(1);
  StopAll();
}

// A waiting till whose link breaks for 15 s says the outage once
// it is back, with the outage's own length, though it runs no cycle.
TEST_P(SeveralAgentsTest, AWaitingTillSaysItsOutageWithItsLength) {
  const std::string direct = fixture_->connection_string();
  const size_t at = direct.find(";Port=") + 6;
  const size_t end = direct.find(';', at);
  SilentProxy proxy(std::stoi(direct.substr(at, end - at)));
  AddCall(1);
  Start(direct);
  ASSERT_EQ(FirstToSay("this agent works on this database", seconds(30)), 0) << Said(0);
  Start(direct.substr(0, at) + std::to_string(proxy.port()) + direct.substr(end));
  ASSERT_EQ(FirstToSay("another agent works on this database; waiting", seconds(30)), 1) << Said(1);
  proxy.RefuseNew();
  proxy.Cut();
  std::this_thread::sleep_for(seconds(15));
  proxy.AcceptNew();
  ASSERT_EQ(FirstToSay("connected again after ", seconds(25)), 1) << Said(1);
  static const std::regex back(R"(connected again after (\d+) s, \d+ failed attempts?)");
  std::smatch m;
  const std::string said = Said(1);
  ASSERT_TRUE(std::regex_search(said, m, back)) << said;
  // Seen at the tick after the cut, back at the tick after the link is.
  EXPECT_GE(std::stoi(m[1]), 5) << said;
  EXPECT_LE(std::stoi(m[1]), 30) << said;
  EXPECT_EQ(said.find("works on this database now"), std::string::npos) << said;
  StopAll();
}

INSTANTIATE_TEST_SUITE_P(Engines, SeveralAgentsTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

}  // namespace
