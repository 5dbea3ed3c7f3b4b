// The agent against a real server that goes away and comes back.
#include <gtest/gtest.h>

#include "agent/mutfaknotgonder.h"
#include "database/recordset.h"
#include "testing/postgres_server.h"
#include "testing/settings_file.h"

namespace {

class ReconnectTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << server_.error();
    ASSERT_TRUE(Admin("INSERT INTO Entities (Name, CustomData) VALUES ('Ayşe', '5551234')"));
    options_.settings_path = dir_.File("settings.txt");
    WriteSettingsFile(options_.settings_path, server_.connection_string());
  }
  bool Admin(const std::string& sql) {
    Connection admin;
    Status s = admin.Open(server_.connection_string());
    if (s.ok()) s = admin.Execute(sql);
    EXPECT_TRUE(s.ok()) << sql << ": " << s.ToString();
    return s.ok();
  }
  void AddCall(int n) {
    Admin(
        "INSERT INTO Tasks (Name, CustomData, StartDate) VALUES ('', "
        "'{\"Source\":\"Zorvik\",\"V\":\"5551234\"}', '2023-10-04 14:35:0" +
        std::to_string(n) + "')");
  }
  // Name|State|StateLog of every call, in order.
  std::vector<std::string> Calls() {
    Connection admin;
    EXPECT_TRUE(admin.Open(server_.connection_string()).ok());
    Recordset rows;
    EXPECT_TRUE(rows.Open(admin,
                          "SELECT Name || '|' || State || '|' || StateLog AS v FROM Tasks"
                          " ORDER BY Id")
                    .ok());
    std::vector<std::string> out;
    for (; !rows.Eof(); rows.MoveNext()) out.push_back(rows.Field("v").text());
    return out;
  }

  TempDir dir_;
  PostgresServer server_;
  Options options_;
};

TEST_F(ReconnectTest, CompletesCallsStoredAfterTheServerCameBack) {
  AddCall(1);
  Mutfaknotgonder agent(options_);
  agent.Load();
  ASSERT_TRUE(agent.module().DbConnection.IsOpen()) << agent.connect_status().ToString();
  EXPECT_EQ(agent.Timer1Tick().cycle.counts.named, 1u);

  ASSERT_TRUE(server_.Stop());
  TickResult lost = agent.Timer1Tick();
  EXPECT_TRUE(lost.cycle.connection_lost);
  EXPECT_FALSE(agent.module().DbConnection.IsOpen());
  EXPECT_FALSE(agent.Timer1Tick().connected);  // one attempt, refused

  ASSERT_TRUE(server_.Start());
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

TEST_F(ReconnectTest, CallersNobodyMatchedAreSearchedInFullAfterReconnecting) {
  Admin(
      "INSERT INTO Tasks (Name, CustomData, StartDate) VALUES ('', "
      "'{\"Source\":\"Zorvik\",\"V\":\"5550000\"}', '2023-10-04 14:35:00')");
  Mutfaknotgonder agent(options_);
  agent.Load();
  ASSERT_TRUE(agent.module().DbConnection.IsOpen()) << agent.connect_status().ToString();
  EXPECT_EQ(agent.Timer1Tick().cycle.counts.lookups, 1u);
  EXPECT_EQ(agent.Timer1Tick().cycle.counts.lookups, 0u);  // remembered: nothing changed

  ASSERT_TRUE(server_.Stop());
  EXPECT_TRUE(agent.Timer1Tick().cycle.connection_lost);
  ASSERT_TRUE(server_.Start());
  // The database may not be what it was: the first cycle knows nothing.
  TickResult back = agent.Timer1Tick();
  ASSERT_TRUE(back.connected);
  EXPECT_EQ(back.cycle.counts.lookups, 1u);
  EXPECT_EQ(agent.Timer1Tick().cycle.counts.lookups, 0u);

  Admin("INSERT INTO Entities (Name, CustomData) VALUES ('Late', '5550000')");
  TickResult named = agent.Timer1Tick();
  EXPECT_EQ(named.cycle.counts.rechecked, 1u);
  EXPECT_EQ(named.cycle.counts.named, 1u);
  agent.Unload();
}

}  // namespace
