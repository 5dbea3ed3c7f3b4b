#include "database/row_follower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "testing/sql_text.h"
#include "testing/test_database.h"

namespace {

// Every row hash SQL Server gets, chosen by its version, runs on the SQL
// Server-compatible server and tells apart the key, null, the empty text and
// one character changed in the middle of a long text. Before 2016 a text
// longer than hashbytes takes (8 000 bytes) is not hashed, and its row is
// read whole each time; before 2012 the hash is MD5's, without concat.
TEST(RowHashTest, EveryVersionsFormHashesTheKeyAndTheWholeText) {
  TestDatabase fixture(Engine::kSqlServer);
  if (!fixture.unavailable().empty()) GTEST_SKIP() << fixture.unavailable();
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  std::string long_text;
  for (int i = 0; i < 10000; ++i) long_text += static_cast<char>('a' + i % 26);
  std::string changed = long_text;
  changed[5000] = '5';
  fixture.AddEntity(1, Value("N"), Value("tel 5551234"));
  fixture.AddEntity(2, Value("N"), Value());
  fixture.AddEntity(3, Value("N"), Value(""));
  fixture.AddEntity(4, Value("N"), Value("tel 5551234"));
  fixture.AddEntity(5, Value("N"), Value(long_text));
  fixture.AddEntity(6, Value("N"), Value(changed));
  fixture.AddEntity(7, Value("N"), Value(long_text + " "));
  // Just past what hashbytes takes before 2016, counted either way.
  fixture.AddEntity(8, Value("N"), Value(long_text.substr(0, 3899)));
  fixture.AddEntity(9, Value("N"), Value(long_text.substr(0, 3899) + "ş"));
  fixture.AddEntity(10, Value("N"), Value(long_text.substr(0, 3999)));
  for (int major : {10, 11, 12, 13, 16}) {
    SCOPED_TRACE("major version " + std::to_string(major));
    fixture.ActAsSqlServerVersion(major);
    const std::string form = RowHashExpression(Dialect::kSqlServer, major, "Id");
    EXPECT_EQ(form.find("MD5") != std::string::npos, major < 11);
    EXPECT_EQ(form.find("concat") != std::string::npos, major >= 13);
    const std::vector<std::string> rows =
        fixture.Rows("SELECT " + form + " FROM Entities ORDER BY Id");
    ASSERT_EQ(rows.size(), 10u);
    const size_t hashed = major < 13 ? 6u : 10u;
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), hashed + (major < 13));
    EXPECT_EQ(static_cast<size_t>(std::count(rows.begin(), rows.end(), "<null>")), 10u - hashed);
    if (major < 13) {
      EXPECT_NE(rows[8], "<null>");  // 3 900 characters and the key: whole
    }
  }
  EXPECT_EQ(RowHashExpression(Dialect::kSqlServer, 0, "Id"),
            RowHashExpression(Dialect::kSqlServer, 16, "Id"));
  // A text that fits hashes alike in both forms.
  for (int major : {10, 12}) {
    const std::vector<std::string> rows = fixture.Rows(
        "SELECT " + RowHashExpression(Dialect::kSqlServer, major, "Id") + ", " +
        WholeRowHashExpression(Dialect::kSqlServer, major, "Id") + " FROM Entities WHERE Id <= 4");
    for (const std::string& row : rows)
      EXPECT_EQ(row.substr(0, row.find('|')), row.substr(row.find('|') + 1)) << major;
  }
}

TEST(IntegerLiteralTest, CastsOnlyWhatSqlServerWouldTypeDecimal) {
  EXPECT_EQ(IntegerLiteral(Dialect::kSqlServer, 2147483647), "2147483647");
  EXPECT_EQ(IntegerLiteral(Dialect::kSqlServer, 2147483648), "cast(2147483648 as bigint)");
  EXPECT_EQ(IntegerLiteral(Dialect::kSqlServer, -2147483649), "cast(-2147483649 as bigint)");
  EXPECT_EQ(IntegerLiteral(Dialect::kPostgres, 4294967296), "4294967296");
}

}  // namespace

namespace {

// A server's refusal to hash may be its passing trouble (tempdb full,
// memory): it is asked again an hour later, and on a new connection.
TEST(RowFollowerTest, AServerThatRefusedToHashIsAskedAgainLater) {
  TestDatabase fixture(Engine::kPostgres);
  if (!fixture.unavailable().empty()) GTEST_SKIP() << fixture.unavailable();
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  Connection db;
  ASSERT_TRUE(db.Open(fixture.connection_string()).ok());
  RowFollower follower({"Entities", "Entities", "", CustomDataText()}, RowFollower::Shape());
  ASSERT_TRUE(follower.Describe(db).ok());
  const auto now = std::chrono::steady_clock::now();
  EXPECT_TRUE(follower.Refused(Status::Database("read", "53100", "could not extend file"), db));
  EXPECT_FALSE(follower.hashes());
  EXPECT_FALSE(follower.HashAgainWhenDue(now + std::chrono::minutes(59)));
  EXPECT_TRUE(follower.HashAgainWhenDue(now + std::chrono::minutes(61)));
  EXPECT_TRUE(follower.hashes());
  // Refused again, then connected anew: asked at once.
  EXPECT_TRUE(follower.Refused(Status::Database("read", "53100", "could not extend file"), db));
  follower.Clear();
  ASSERT_TRUE(follower.Describe(db).ok());
  EXPECT_TRUE(follower.hashes());
}

}  // namespace
