// Thousands of cycles against a real server that restarts now and then,
// while calls come in and customers change.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "agent/mutfaknotgonder.h"
#include "database/recordset.h"
#include "testing/call_data.h"
#include "testing/private_server.h"
#include "testing/settings_file.h"
#include "testing/test_database.h"

namespace {

// The count includes "." and ".." and the descriptor opendir itself holds, so it runs three high
// each time; only the difference between two counts means anything.
long OpenFiles() {
  long n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Skips the six characters of "VmRSS:"; stol then passes over the blanks and stops at the unit.
// Gives -1 when no such line is found.
long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Pads to a fixed width, so 7 gives "0500000007". With equal lengths no number is part of another,
// which the substring search at the end of the test relies on.
std::string Phone(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "05%08d", n);
  return text;
}

class LongRunTest : public testing::TestWithParam<Engine> {};

TEST_P(LongRunTest, EveryCallWithACustomerEndsNamedAndNothingGrows) {
  // The test stops and restarts this server, so it cannot use a shared one. Declared before db, it
  // also outlives it.
  PrivateServer server(GetParam());
  if (!server.unavailable().empty()) GTEST_SKIP() << server.unavailable();
  ASSERT_TRUE(server.ok()) << server.error();
  TestDatabase db(GetParam(), server.connection_string());
  ASSERT_TRUE(db.ok()) << db.error();
  // Callers 0 to 99; the even ones are customers from the start.
  for (int n = 0; n < 100; n += 2)
    db.AddEntity(n + 1, Value("Customer " + std::to_string(n)),
                 Value("{\"Phone\":\"" + Phone(n) + "\"}"));

  TempDir dir;
  Options options;
  options.settings_path = dir.File("settings.txt");
  WriteSettingsFile(options.settings_path, db.connection_string());
  Mutfaknotgonder agent(options);
  agent.Load();
  ASSERT_TRUE(agent.module().DbConnection.IsOpen());

  // A fixed seed gives the same sequence of callers on each run.
  std::mt19937 random(42);
  long files_after_warm_up = 0, resident_after_warm_up = 0;
  int next_customer = 1, next_call = 1;
  const int kTicks = 800;
  for (int tick = 1; tick <= kTicks; ++tick) {
    if (tick % 4 == 0)
      db.AddTask(next_call++, Value(""), Value(Call(Phone(random() % 100))),
                 Value(DateTime{2026, 12, 12, tick / 3600 % 24, tick / 60 % 60, tick % 60, 0}));
    // Odd numbers join in turn: 1 at tick 40, up to 39 at tick 800. Callers 41, 43 and so on to 99
    // stay strangers, so some calls may rightly end unnamed. Ids are number plus one, so they
    // never clash with the even customers'.
    if (tick % 40 == 0 && next_customer < 100) {  // a stranger becomes a customer
      db.AddEntity(next_customer + 1, Value("Customer " + std::to_string(next_customer)),
                   Value("{\"Phone\":\"" + Phone(next_customer) + "\"}"));
      next_customer += 2;
    }
    // Happens at ticks 300 and 600, just after a call was added. The server is back before the
    // iteration ends, because later inserts need it.
    if (tick % 300 == 0) {  // the server goes away for a few ticks
      ASSERT_TRUE(server.Stop());
      for (int i = 0; i < 3; ++i) agent.Timer1Tick();
      ASSERT_TRUE(server.Start());
    }
    agent.Timer1Tick();
    // The baseline comes before the first restart, so anything leaked by reconnecting counts as
    // growth.
    if (tick == 200) {
      files_after_warm_up = OpenFiles();
      resident_after_warm_up = ResidentKb();
    }
  }
  agent.Timer1Tick();
  EXPECT_TRUE(agent.module().DbConnection.IsOpen());
  EXPECT_LE(OpenFiles(), files_after_warm_up);
#ifndef __SANITIZE_ADDRESS__
  // AddressSanitizer holds freed memory back on purpose; its leak checker
  // covers that build instead.
  EXPECT_LT(ResidentKb() - resident_after_warm_up, 2048) << "kB grown since tick 200";
#endif
  agent.Unload();

  // Every call has its caller; none that a customer holds is left unnamed.
  const std::vector<std::string> customers = db.Rows("SELECT CustomData FROM Entities");
  const std::vector<std::string> calls = db.Rows("SELECT Name, State FROM Tasks ORDER BY Id");
  ASSERT_EQ(calls.size(), static_cast<size_t>(kTicks / 4));
  for (const std::string& call : calls) {
    const std::string name = call.substr(0, call.find('|'));
    const std::string state = call.substr(call.find('|') + 1);
    // A null State means no tick ever filled in the caller.
    ASSERT_NE(state, "<null>") << call;
    // An unnamed call passes only if no customer's data contains its number. An empty State would
    // fail too, since find locates an empty text anywhere.
    if (!name.empty()) continue;
    for (const std::string& customer : customers)
      EXPECT_EQ(customer.find(state), std::string::npos) << call << " is held by " << customer;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, LongRunTest,
                         testing::Values(Engine::kPostgres, Engine::kSqlServer), EngineParamName());

}  // namespace
