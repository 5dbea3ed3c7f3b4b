// Thousands of cycles against a real server that restarts now and then,
// while calls come in and customers change.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "agent/mutfaknotgonder.h"
#include "database/recordset.h"
#include "testing/postgres_server.h"
#include "testing/settings_file.h"

namespace {

// Counts the entries of the process's descriptor directory. The total includes `.`, `..` and the
// descriptor `opendir` itself holds, the same surplus at each call, so two counts can be compared.
long OpenFiles() {
  long n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Reads the resident size from the `VmRSS:` line; `stol` skips the blanks before the number and
// stops at the unit. Gives -1 when there is no such line.
long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Pads to a fixed ten characters, 7 giving `0500000007`, so that one caller's number is never part
// of another's and a `LIKE` search finds the right customer only.
std::string Phone(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "05%08d", n);
  return text;
}

TEST(LongRunTest, EveryCallWithACustomerEndsNamedAndNothingGrows) {
  PostgresServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  Connection admin;
  ASSERT_TRUE(admin.Open(server.connection_string()).ok());
  // Runs a statement on the test's own connection, once more on a fresh one if it fails. An
  // `ASSERT` in here leaves the lambda only; the test itself goes on with the failure recorded.
  const auto exec = [&](const std::string& sql, const std::vector<Value>& params = {}) {
    Status s = admin.Execute(sql, params);
    if (!s.ok()) {  // the server restarted under this connection
      admin.Close();
      ASSERT_TRUE(admin.Open(server.connection_string()).ok());
      s = admin.Execute(sql, params);
    }
    ASSERT_TRUE(s.ok()) << sql << ": " << s.ToString();
  };
  // Callers 0 to 99; the even ones are customers from the start.
  for (int n = 0; n < 100; n += 2)
    exec("INSERT INTO Entities (Name, CustomData) VALUES (?, ?)",
         {Value("Customer " + std::to_string(n)), Value("{\"Phone\":\"" + Phone(n) + "\"}")});

  TempDir dir;
  Options options;
  options.settings_path = dir.File("settings.txt");
  WriteSettingsFile(options.settings_path, server.connection_string());
  Mutfaknotgonder agent(options);
  agent.Load();
  ASSERT_TRUE(agent.module().DbConnection.IsOpen());

  // The fixed seed gives the same callers in each run.
  std::mt19937 random(42);
  long files_after_warm_up = 0, resident_after_warm_up = 0;
  int next_customer = 1;
  const int kTicks = 2000;
  for (int tick = 1; tick <= kTicks; ++tick) {
    if (tick % 5 == 0)
      exec("INSERT INTO Tasks (Name, CustomData, StartDate) VALUES ('', ?, now())",
           {Value("{\"Source\":\"Zorvik\",\"V\":\"" + Phone(random() % 100) + "\"}")});
    if (tick % 100 == 0 && next_customer < 100) {  // a stranger becomes a customer
      exec("INSERT INTO Entities (Name, CustomData) VALUES (?, ?)",
           {Value("Customer " + std::to_string(next_customer)),
            Value("{\"Phone\":\"" + Phone(next_customer) + "\"}")});
      next_customer += 2;
    }
    // Happens at ticks 600, 1200 and 1800. The three extra ticks find no server, and the ordinary
    // one below, after the start, has to connect again.
    if (tick % 600 == 0) {  // the server goes away for a few ticks
      ASSERT_TRUE(server.Stop());
      for (int i = 0; i < 3; ++i) agent.Timer1Tick();
      ASSERT_TRUE(server.Start());
    }
    agent.Timer1Tick();
    // Taken before the first restart at tick 600, so that whatever a reconnection leaves behind
    // counts as growth.
    if (tick == 300) {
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
  EXPECT_LT(ResidentKb() - resident_after_warm_up, 2048) << "kB grown since tick 300";
#endif
  agent.Unload();

  // A call is missed if it was never given a `State`, or is still unnamed though a customer now
  // has its caller. That includes calls made before the stranger became a customer: caller 1 is
  // added at tick 100, and its earlier calls must be named as well.
  Recordset rows;
  exec("SELECT 1");  // reopens the admin connection if needed
  ASSERT_TRUE(rows.Open(admin,
                        "SELECT COUNT(*) AS missed FROM Tasks t WHERE State IS NULL OR (Name = '' "
                        "AND EXISTS (SELECT 1 FROM Entities e WHERE e.CustomData LIKE '%' || "
                        "t.State || '%'))")
                  .ok());
  EXPECT_EQ(rows.Field("missed").text(), "0");
  ASSERT_TRUE(rows.Open(admin, "SELECT COUNT(*) AS calls FROM Tasks").ok());
  // 2000 / 5 = 400 calls: the restarts neither lost nor doubled one.
  EXPECT_EQ(rows.Field("calls").text(), std::to_string(kTicks / 5));
}

}  // namespace
