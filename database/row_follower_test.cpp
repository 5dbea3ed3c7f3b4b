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
// one character changed in the middle of a long text. Before 2016 a text is
// hashed in pieces that hashbytes takes (at most 8 000 bytes); before 2012
// with MD5 and without concat.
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
  for (int major : {10, 11, 12, 13, 16}) {
    SCOPED_TRACE("major version " + std::to_string(major));
    fixture.ActAsSqlServerVersion(major);
    const std::string form = RowHashExpression(Dialect::kSqlServer, major, "Id");
    EXPECT_EQ(form.find("MD5") != std::string::npos, major < 11);
    EXPECT_EQ(form.find("concat") != std::string::npos, major >= 13);
    EXPECT_EQ(form.find("3900") != std::string::npos, major < 13);
    const std::vector<std::string> rows = fixture.Rows("SELECT " + form + " FROM Entities");
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), 7u);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "<null>"), 0);
  }
  EXPECT_EQ(RowHashExpression(Dialect::kSqlServer, 0, "Id"),
            RowHashExpression(Dialect::kSqlServer, 16, "Id"));
  // A text that fits hashes alike whole and in pieces.
  for (int major : {10, 12}) {
    const std::vector<std::string> rows = fixture.Rows(
        "SELECT " + RowHashExpression(Dialect::kSqlServer, major, "Id") + ", " +
        WholeRowHashExpression(Dialect::kSqlServer, major, "Id") + " FROM Entities WHERE Id <= 4");
    for (const std::string& row : rows)
      EXPECT_EQ(row.substr(0, row.find('|')), row.substr(row.find('|') + 1)) << major;
  }
}

// SQL Server refuses an aggregate whose argument holds a column of an outer
// query beside one of its own (error 8124), which the test server accepts:
// no aggregate of the pieces' form names the row's columns.
TEST(RowHashTest, NoAggregateMixesTheOuterRowWithItsOwnQuery) {
  for (int major : {10, 12}) {
    const std::string form = RowHashExpression(Dialect::kSqlServer, major, "[Id]");
    const std::vector<std::string> arguments = AggregateArguments(form);
    ASSERT_FALSE(arguments.empty()) << form;
    for (const std::string& argument : arguments)
      for (const char* outer : {"[Id]", "CustomData"})
        EXPECT_EQ(argument.find(outer), std::string::npos) << major << ": " << argument;
  }
}

TEST(IntegerLiteralTest, CastsOnlyWhatSqlServerWouldTypeDecimal) {
  EXPECT_EQ(IntegerLiteral(Dialect::kSqlServer, 2147483647), "2147483647");
  EXPECT_EQ(IntegerLiteral(Dialect::kSqlServer, 2147483648), "cast(2147483648 as bigint)");
  EXPECT_EQ(IntegerLiteral(Dialect::kSqlServer, -2147483649), "cast(-2147483649 as bigint)");
  EXPECT_EQ(IntegerLiteral(Dialect::kPostgres, 4294967296), "4294967296");
}

}  // namespace
