#include "customers/customer_mirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "customers/digit_folding.h"
#include "testing/engine_test.h"
#include "testing/sql_text.h"

namespace {

class CustomerMirrorTest : public EngineTest {
 protected:
  // Refreshes and checks the copy against `truth_`, and that `changed` names
  // exactly the customers added or changed since the last refresh.
  void RefreshAndCheck(const std::set<int64_t>& expected_changed) {
    std::vector<int64_t> changed;
    Status s = mirror_.Refresh(db_, &changed);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(std::set<int64_t>(changed.begin(), changed.end()), expected_changed);
    ASSERT_EQ(mirror_.digits().size(), truth_.size());
    for (const auto& [key, text] : truth_)
      ASSERT_EQ(mirror_.digits().DigitsOf(key), FoldDigits(text.value_or(""))) << key;
  }
  void Put(int64_t key, std::optional<std::string> text) {
    const Value v = text ? Value(*text) : Value();
    if (truth_.count(key)) {
      fixture_->Exec("UPDATE Entities SET CustomData = ? WHERE Id = ?",
                     {v, Value(std::to_string(key))});
    } else {
      fixture_->AddEntity(static_cast<int>(key), Value("N"), v);
    }
    truth_[key] = text;
  }

  // Buckets of 18, 6 and 2 keys, so that a few rows fill many on three levels.
  CustomerMirror mirror_{CustomerMirror::Shape{2, 3, 4}};
  std::map<int64_t, std::optional<std::string>> truth_;
};

TEST_P(CustomerMirrorTest, FollowsEveryKindOfChange) {
  std::mt19937 random(5);
  const auto text = [&]() -> std::optional<std::string> {
    if (random() % 10 == 0) return std::nullopt;
    return "tel 5" + std::to_string(random() % 1000) + " no " + std::to_string(random() % 50);
  };
  std::set<int64_t> all;
  for (int64_t key = -30; key <= 60; key += 1 + random() % 4) {
    Put(key, text());
    all.insert(key);
  }
  RefreshAndCheck(all);
  for (int round = 0; round < 40; ++round) {
    std::set<int64_t> changed;
    const auto any = [&] {
      auto it = truth_.begin();
      std::advance(it, random() % truth_.size());
      return it->first;
    };
    for (int n = random() % 4; n > 0; --n) {
      switch (random() % 6) {
        case 0: {  // a new customer, below, among or above the others
          const int64_t key = static_cast<int64_t>(random() % 200) - 100;
          if (truth_.count(key)) break;
          Put(key, text());
          changed.insert(key);
          break;
        }
        case 1: {  // a changed text
          const int64_t key = any();
          const std::optional<std::string> t = text();
          if (t == truth_[key]) break;
          Put(key, t);
          changed.insert(key);
          break;
        }
        case 2: {  // gone
          const int64_t key = any();
          fixture_->Exec("DELETE FROM Entities WHERE Id = ?", {Value(std::to_string(key))});
          truth_.erase(key);
          changed.erase(key);
          break;
        }
        case 3: {  // two customers trade their texts
          const int64_t a = any(), b = any();
          if (truth_[a] == truth_[b]) break;
          const std::optional<std::string> ta = truth_[a], tb = truth_[b];
          Put(a, tb);
          Put(b, ta);
          changed.insert(a);
          changed.insert(b);
          break;
        }
        case 4:  // a new name alone changes nothing the mirror keeps
          fixture_->Exec("UPDATE Entities SET Name = 'Other' WHERE Id = ?",
                         {Value(std::to_string(any()))});
          break;
        default: {  // the same text written again
          const int64_t key = any();
          Put(key, truth_[key]);
          break;
        }
      }
      if (truth_.empty()) Put(1, text()), changed.insert(1);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    RefreshAndCheck(changed);
    if (HasFatalFailure()) return;
  }
}

TEST_P(CustomerMirrorTest, NothingChangedCostsOneStatement) {
  std::set<int64_t> all;
  for (int key = 1; key <= 40; ++key) {
    Put(key, "5550" + std::to_string(key));
    all.insert(key);
  }
  RefreshAndCheck(all);
  const uint64_t statements = db_.statements_sent(), rows = db_.rows_fetched();
  RefreshAndCheck({});
  EXPECT_EQ(db_.statements_sent() - statements, 1u);
  // A server answers with one row per widest bucket (keys 1-17, 18-35 and
  // 36-40); SQLite is read whole.
  EXPECT_EQ(db_.rows_fetched() - rows, GetParam() == Engine::kSqlite ? 40u : 3u);
}

// A run of one cycle reads without the server's hashes; should such a copy
// be refreshed again, its own fingerprints must still tell what changed.
TEST_P(CustomerMirrorTest, ReadWholeEachTimeAsksForNoHashesAndStillTellsWhatChanged) {
  mirror_.ReadWholeEachTime();
  std::vector<std::string> statements;
  db_.ObserveStatements([&](const std::string& sql) { statements.push_back(sql); });
  std::set<int64_t> all;
  for (int key = 1; key <= 10; ++key) {
    Put(key, "5550" + std::to_string(key));
    all.insert(key);
  }
  RefreshAndCheck(all);
  Put(3, "5559999");
  Put(11, "tel 5551111");
  fixture_->Exec("DELETE FROM Entities WHERE Id = 5");
  truth_.erase(5);
  fixture_->Exec("UPDATE Entities SET Name = 'Other' WHERE Id = 7");
  RefreshAndCheck({3, 11});
  mirror_.Clear();  // as after a lost link: still read whole
  RefreshAndCheck({1, 2, 3, 4, 6, 7, 8, 9, 10, 11});
  for (const std::string& sql : statements) {
    std::string lower = sql;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lower.find("hash"), std::string::npos) << sql;
    EXPECT_EQ(lower.find("md5"), std::string::npos) << sql;
  }
}

TEST_P(CustomerMirrorTest, CannotServeATableWithoutOneIntegerKey) {
  const bool server = GetParam() == Engine::kSqlServer;
  const std::string text = server ? "nvarchar(255)" : "TEXT";
  const std::string columns =
      "Name " + text + ", CustomData " + (server ? "nvarchar(max)" : "TEXT");
  for (const std::string& table : {"Code " + text + " PRIMARY KEY, " + columns,
                                   "A int, B int, " + columns + ", PRIMARY KEY (A, B)"}) {
    SCOPED_TRACE(table);
    fixture_->Exec("DROP TABLE Entities");
    fixture_->Exec("CREATE TABLE Entities (" + table + ")");
    Connection db;  // of its own: a connection keeps the key it first learned
    ASSERT_TRUE(db.Open(fixture_->connection_string()).ok());
    CustomerMirror mirror;
    std::vector<int64_t> changed;
    EXPECT_EQ(mirror.Refresh(db, &changed).kind(), Status::Kind::kUsage);
  }
}

// A server that refuses to hash its rows (here a PostgreSQL whose md5 fails)
// is read whole instead, from the first reading or from the moment it starts
// refusing.
TEST(CustomerMirrorFallbackTest, AServerThatCannotHashIsReadWhole) {
  TestDatabase fixture(Engine::kPostgres);
  if (!fixture.unavailable().empty()) GTEST_SKIP() << fixture.unavailable();
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  for (int key = 1; key <= 5; ++key)
    fixture.AddEntity(key, Value("N"), Value("tel 555000" + std::to_string(key)));
  fixture.Exec("CREATE SCHEMA broken");
  fixture.Exec(
      "CREATE FUNCTION broken.md5(text) RETURNS text AS $$ BEGIN RAISE EXCEPTION 'no hashing "
      "here'; END $$ LANGUAGE plpgsql");
  const auto refresh = [](CustomerMirror& mirror, Connection& db) {
    std::vector<int64_t> changed;
    Status s = mirror.Refresh(db, &changed);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return std::set<int64_t>(changed.begin(), changed.end());
  };
  for (bool from_the_start : {false, true}) {
    SCOPED_TRACE(from_the_start ? "refusing from the start" : "refusing later");
    Connection db;
    ASSERT_TRUE(db.Open(fixture.connection_string()).ok());
    const auto refuse = [&] {
      ASSERT_TRUE(db.Execute("SET search_path = public, broken, pg_catalog").ok());
    };
    if (from_the_start) refuse();
    CustomerMirror mirror;
    EXPECT_EQ(refresh(mirror, db).size(), 5u);
    if (!from_the_start) {
      refuse();
      EXPECT_EQ(refresh(mirror, db).size(), 5u);  // every fingerprint changed kind
    }
    fixture.Exec("UPDATE Entities SET CustomData = 'tel 5559999' WHERE Id = 3");
    EXPECT_EQ(refresh(mirror, db), std::set<int64_t>{3});
    EXPECT_EQ(mirror.digits().DigitsOf(3), "5559999");
    EXPECT_EQ(refresh(mirror, db), std::set<int64_t>{});
    fixture.Exec("UPDATE Entities SET CustomData = 'tel 5550003' WHERE Id = 3");
  }
}

// A customer record far longer than 4 000 characters is followed like any
// other: before 2016 (the version the test server gives) the server refuses
// to hash it whole, hashes only short rows from then on, and reads the long
// one alone at each refresh; the copy is not read whole again, nor the whole
// form sent again after a reconnection.
TEST_P(CustomerMirrorTest, ALongCustomerRecordIsFollowedWithoutReadingEveryone) {
  std::string long_text;
  for (int i = 0; i < 9000; ++i) long_text += static_cast<char>('a' + i % 26);
  std::set<int64_t> all;
  for (int64_t key = 1; key <= 100; ++key) {
    Put(key, key == 50 ? long_text + " tel 5551234" : "tel 555" + std::to_string(1000 + key));
    all.insert(key);
  }
  std::vector<std::string> statements;
  db_.ObserveStatements([&](const std::string& sql) { statements.push_back(sql); });
  RefreshAndCheck(all);
  std::string changed = long_text + " tel 5551234";
  changed[5000] = '7';
  Put(50, changed);
  uint64_t before = db_.rows_fetched();
  RefreshAndCheck({50});
  if (GetParam() != Engine::kSqlite) {  // read whole there: nothing crosses a network
    EXPECT_LT(db_.rows_fetched() - before, 50u);
  }
  EXPECT_EQ(mirror_.digits().DigitsOf(50), FoldDigits(changed));
  if (GetParam() != Engine::kSqlServer) return;
  for (const std::string& sql : statements)
    for (const std::string& argument : AggregateArguments(sql))
      EXPECT_EQ(argument.find("CustomData"), std::string::npos) << argument;

  // Connected again: the first statement already hashes short rows only.
  db_.Close();
  ASSERT_TRUE(db_.Open(fixture_->connection_string(), 15, Bounds()).ok());
  mirror_.Clear();
  statements.clear();
  db_.ObserveStatements([&](const std::string& sql) { statements.push_back(sql); });
  RefreshAndCheck(all);
  ASSERT_FALSE(statements.empty());
  EXPECT_NE(statements.front().find("7800"), std::string::npos) << statements.front();
  Put(50, long_text);
  before = db_.rows_fetched();
  RefreshAndCheck({50});
  EXPECT_LT(db_.rows_fetched() - before, 100u);
}

INSTANTIATE_TEST_SUITE_P(Engines, CustomerMirrorTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

}  // namespace
