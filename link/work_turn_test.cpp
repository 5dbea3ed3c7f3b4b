#include "link/work_turn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

#include "link/baglanmodul.h"
#include "testing/test_database.h"

namespace {

// A server that refuses the lock call (here a PostgreSQL whose advisory lock
// function fails) leaves the agent working as if alone, and says why.
TEST(WorkTurnTest, AServerThatRefusesTheLockLeavesTheAgentAlone) {
  TestDatabase fixture(Engine::kPostgres);
  if (!fixture.unavailable().empty()) GTEST_SKIP() << fixture.unavailable();
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  fixture.Exec("CREATE SCHEMA broken");
  fixture.Exec(
      "CREATE FUNCTION broken.pg_try_advisory_lock(bigint) RETURNS boolean AS $$ BEGIN RAISE "
      "EXCEPTION 'no locks here'; END $$ LANGUAGE plpgsql");
  baglanmodul::Module m;
  m.SettingsConnectionText = fixture.connection_string();
  m.ChooseMode();
  ASSERT_TRUE(m.ConnectDatabase().ok());
  ASSERT_TRUE(m.DbConnection.Execute("SET search_path = public, broken, pg_catalog").ok());
  WorkTurn turn;
  WorkTurn::Turn taken = turn.Take(m.DbConnection);
  EXPECT_TRUE(taken.link.ok());
  EXPECT_EQ(taken.now, WorkTurn::Role::kAlone);
  EXPECT_NE(taken.refusal.message().find("no locks here"), std::string::npos)
      << taken.refusal.ToString();
  m.DbConnection.Close();
  // A new connection asks again.
  ASSERT_TRUE(m.ConnectDatabase().ok());
  turn.Forget();
  taken = turn.Take(m.DbConnection);
  EXPECT_TRUE(taken.link.ok());
  EXPECT_EQ(taken.before, WorkTurn::Role::kUnknown);
  EXPECT_EQ(taken.now, WorkTurn::Role::kWorking);
}

// The lock is each database's own: agents of two databases on one server
// both work, and a second agent of the same database waits.
TEST(WorkTurnTest, EachDatabaseHasItsOwnWorkingAgent) {
  for (Engine engine : {Engine::kPostgres, Engine::kSqlServer}) {
    SCOPED_TRACE(EngineName(engine));
    TestDatabase one(engine), two(engine);
    if (!one.unavailable().empty()) continue;
    ASSERT_TRUE(one.ok() && two.ok()) << one.error() << two.error();
    baglanmodul::Module a, b, c;
    WorkTurn turns[3];
    WorkTurn::Role roles[3];
    int i = 0;
    for (auto [m, db] : {std::pair{&a, &one}, std::pair{&b, &two}, std::pair{&c, &one}}) {
      m->SettingsConnectionText = db->connection_string();
      m->ChooseMode();
      ASSERT_TRUE(m->ConnectDatabase().ok());
      const WorkTurn::Turn taken = turns[i].Take(m->DbConnection);
      ASSERT_TRUE(taken.link.ok());
      roles[i++] = taken.now;
    }
    EXPECT_EQ(roles[0], WorkTurn::Role::kWorking);
    EXPECT_EQ(roles[1], WorkTurn::Role::kWorking);
    EXPECT_EQ(roles[2], WorkTurn::Role::kWaiting);
    // The working agent ends: the waiting one takes over at a later tick, once
    // the server has ended the session, and says what changed.
    a.DbConnection.Close();
    WorkTurn::Turn taken;
    for (int tick = 0; tick < 50 && taken.now != WorkTurn::Role::kWorking; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      taken = turns[2].Take(c.DbConnection);
      ASSERT_TRUE(taken.link.ok());
    }
    EXPECT_EQ(taken.before, WorkTurn::Role::kWaiting);
    EXPECT_EQ(taken.now, WorkTurn::Role::kWorking);
  }
}

// A working agent whose session no longer holds the lock (as after a driver
// reconnected behind it) asks for its turn again: it keeps working when the
// lock is free, and waits when another agent took it meanwhile.
TEST(WorkTurnTest, AnAgentWhoseSessionLostTheLockAsksAgain) {
  for (Engine engine : {Engine::kPostgres, Engine::kSqlServer}) {
    SCOPED_TRACE(EngineName(engine));
    TestDatabase db(engine);
    if (!db.unavailable().empty()) continue;
    ASSERT_TRUE(db.ok()) << db.error();
    const char* release =
        engine == Engine::kPostgres
            ? "select pg_advisory_unlock(7887338305479208559)"
            : "declare @r int, @resource nvarchar(255) = N'mutfaknotgonder ' + db_name(); "
              "exec @r = sp_releaseapplock @Resource = @resource, @LockOwner = 'Session'";
    baglanmodul::Module a, b;
    for (baglanmodul::Module* m : {&a, &b}) {
      m->SettingsConnectionText = db.connection_string();
      m->ChooseMode();
      ASSERT_TRUE(m->ConnectDatabase().ok());
    }
    WorkTurn first, second;
    ASSERT_EQ(first.Take(a.DbConnection).now, WorkTurn::Role::kWorking);
    // Alone: the lock is taken again at once.
    ASSERT_TRUE(a.DbConnection.Execute(release).ok());
    WorkTurn::Turn taken = first.Take(a.DbConnection);
    EXPECT_TRUE(taken.Works());
    EXPECT_EQ(taken.now, WorkTurn::Role::kWorking);
    EXPECT_EQ(second.Take(b.DbConnection).now, WorkTurn::Role::kWaiting);
    // Another agent took the lock meanwhile: this one waits.
    ASSERT_TRUE(a.DbConnection.Execute(release).ok());
    ASSERT_EQ(second.Take(b.DbConnection).now, WorkTurn::Role::kWorking);
    taken = first.Take(a.DbConnection);
    EXPECT_TRUE(taken.link.ok());
    EXPECT_EQ(taken.before, WorkTurn::Role::kWorking);
    EXPECT_EQ(taken.now, WorkTurn::Role::kWaiting);
    EXPECT_FALSE(taken.Works());
    // The one that holds it keeps working.
    EXPECT_TRUE(second.Take(b.DbConnection).Works());
  }
}

// sp_getapplock's answers: granted, another agent holds the lock, or a
// failure that must not pass for either.
TEST(WorkTurnTest, ReadsEveryAnswerOfSpGetapplock) {
  struct Case {
    const char* answer;
    bool ok, granted;
    const char* why;  // a part of the failure's reason
  } cases[] = {
      {"0", true, true, ""},
      {"1", true, true, ""},
      {"-1", true, false, ""},
      {"-2", false, false, "cancelled"},
      {"-3", false, false, "deadlock victim"},
      {"-999", false, false, "refused its parameters"},
      {"-4", false, false, "does not document"},
      {"", false, false, "does not document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    bool granted = true;
    const Status s = ReadApplockAnswer(c.answer, &granted);
    EXPECT_EQ(s.ok(), c.ok) << s.ToString();
    EXPECT_EQ(granted, c.granted);
    EXPECT_NE(s.message().find(c.why), std::string::npos) << s.ToString();
  }
  // A failure leaves the agent neither working nor waiting.
  WorkTurn::Turn turn;
  turn.failure = Status::Usage("work lock", "cancelled");
  turn.now = WorkTurn::Role::kUnknown;
  EXPECT_FALSE(turn.Works());
}

}  // namespace
