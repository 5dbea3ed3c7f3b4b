// A login without a right the cycle needs: the first statement refused for
// want of it stops every other that needs it for the rest of the cycle, the
// right is named, and no call loses what it would get once it is granted.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>

#include "enrichment/cycle.h"
#include "testing/call_data.h"
#include "testing/engine_test.h"
#include "utilities/ascii.h"

namespace {

constexpr int kCalls = 50;

std::string Caller(int id) {
  return "5550" + std::to_string(1000 + id);
}

// `connection_string` logging in as `user` instead.
std::string AsUser(const std::string& connection_string, const std::string& user,
                   const std::string& password) {
  std::string out;
  std::istringstream pairs(connection_string);
  for (std::string pair; std::getline(pairs, pair, ';');) {
    const std::string key = AsciiLower(pair.substr(0, pair.find('=')));
    if (!pair.empty() && key != "uid" && key != "pwd") out += pair + ";";
  }
  return out + "UID=" + user + ";PWD=" + password + ";";
}

// Every step failure, for what it says.
struct Steps : CycleListener {
  void StepFailed(const Status& failure) override { said += failure.ToString() + "\n"; }
  std::string said;
};

class MissingRightTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (NotSetUp()) return;
    if (GetParam() == Engine::kSqlite) GTEST_SKIP() << "SQLite has no logins and no rights";
    if (GetParam() == Engine::kSqlServer && !OutsideSqlServer().empty())
      GTEST_SKIP() << "makes a login of its own on the server";
    for (int id = 1; id <= kCalls; ++id) {
      fixture_->AddEntity(id, Value("Customer " + std::to_string(id)), Value(Caller(id)));
      fixture_->AddTask(id, Value(""), Value(Call(Caller(id))));
    }
    std::random_device random;
    user_ = "rights" + std::to_string(random() % 1000000000);
    if (GetParam() == Engine::kSqlServer) {
      fixture_->Exec("CREATE LOGIN " + user_ + " WITH PASSWORD = '" + kPassword + "'");
      fixture_->Exec("CREATE USER " + user_ + " FOR LOGIN " + user_);
    } else {
      fixture_->Exec("CREATE ROLE " + user_ + " LOGIN PASSWORD '" + kPassword + "'");
    }
  }
  void TearDown() override {
    login_.Close();
    if (user_.empty()) return EngineTest::TearDown();
    // The server may still be ending the login's session; a login left on
    // the throw-away server harms nothing.
    Connection& admin = fixture_->admin();
    if (GetParam() == Engine::kSqlServer) {
      (void)admin.Execute("DROP USER " + user_);
      (void)admin.Execute("DROP LOGIN " + user_);
    } else {
      (void)admin.Execute("DROP OWNED BY " + user_);
      (void)admin.Execute("DROP ROLE " + user_);
    }
    EngineTest::TearDown();
  }

  void Grant(const std::string& what) { fixture_->Exec("GRANT " + what + " TO " + user_); }
  void Revoke(const std::string& what) { fixture_->Exec("REVOKE " + what + " FROM " + user_); }
  void LogIn() {
    login_.Close();
    Status s = login_.Open(AsUser(fixture_->connection_string(), user_, kPassword), 15);
    ASSERT_TRUE(s.ok()) << s.ToString();
  }

  static constexpr char kPassword[] = "Rights_Pass_7";
  std::string user_;
  Connection login_;
};

TEST_P(MissingRightTest, TheFirstRefusalStopsWhatNeedsTheRightAndNamesIt) {
  struct Case {
    const char* lacking;
    std::vector<std::string> grants;  // what the login holds
    std::string missing;              // granted at the end
    const char* right;
    const char* table;
    bool written;   // the calls get their caller and time meanwhile
    bool searched;  // the customers are searched as ever (one statement a caller, plain)
  } cases[] = {
      {"reads no customer",
       {"SELECT, UPDATE ON Tasks"},
       "SELECT ON Entities",
       "SELECT",
       "Entities",
       true,
       false},
      {"writes no call",
       {"SELECT ON Tasks", "SELECT ON Entities"},
       "UPDATE ON Tasks",
       "UPDATE",
       "Tasks",
       false,
       true},
      {"reads no call",
       {"UPDATE ON Tasks", "SELECT ON Entities"},
       "SELECT ON Tasks",
       "SELECT",
       "Tasks",
       false,
       false},
  };
  for (const Case& c : cases) {
    for (const bool remembering : {false, true}) {
      SCOPED_TRACE(std::string(c.lacking) + (remembering ? ", remembering" : ", plain"));
      for (const std::string& grant : c.grants) Grant(grant);
      LogIn();
      int refused_table_statements = 0;
      login_.ObserveStatements([&](const std::string& sql) {
        const std::string text = AsciiLower(sql);
        if (text.find(AsciiLower(c.table)) != std::string::npos &&
            (std::string(c.right) == "SELECT" || text.rfind("update", 0) == 0))
          ++refused_table_statements;
      });
      CycleMemory memory;
      for (int cycle = 0; cycle < 2; ++cycle) {
        refused_table_statements = 0;
        Steps steps;
        const CycleResult r = RunCycle(login_, &steps, remembering ? &memory : nullptr);
        EXPECT_EQ(r.missing.right, c.right);
        EXPECT_EQ(r.missing.table, c.table);
        EXPECT_TRUE(r.missing.refusal.IsPermissionDenied()) << r.missing.refusal.ToString();
        EXPECT_FALSE(r.Complete());
        // Not one refused statement a call: the customers' copy may look
        // for the key and then read, a write goes once.
        EXPECT_LE(refused_table_statements, 2) << "cycle " << cycle;
        if (!c.searched) EXPECT_LE(r.counts.statements, 8u) << "cycle " << cycle;
        const std::string said = AsciiLower(steps.said + r.first_failure.ToString() +
                                            r.query.ToString() + r.missing.refusal.ToString());
        EXPECT_EQ(said.find("primary key"), std::string::npos) << said;
        EXPECT_EQ(said.find("key column"), std::string::npos) << said;
      }
      for (int id = 1; id <= kCalls; ++id)
        ASSERT_EQ(fixture_->Task(id), c.written ? "|" + Caller(id) + "|14:35:12" : "|<null>|<null>")
            << id;

      // Granted, the next cycle completes every call.
      Grant(c.missing);
      const CycleResult r = RunCycle(login_, nullptr, remembering ? &memory : nullptr);
      EXPECT_TRUE(r.Complete()) << r.first_failure.ToString() << r.query.ToString();
      EXPECT_TRUE(r.missing.right.empty());
      EXPECT_EQ(r.counts.named, static_cast<uint64_t>(kCalls));
      for (int id = 1; id <= kCalls; ++id)
        ASSERT_EQ(fixture_->Task(id),
                  "Customer " + std::to_string(id) + "|" + Caller(id) + "|14:35:12")
            << id;

      login_.Close();
      Revoke(c.missing);
      for (const std::string& grant : c.grants) Revoke(grant);
      fixture_->Exec("UPDATE Tasks SET Name = '', State = NULL, StateLog = NULL");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, MissingRightTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

}  // namespace
