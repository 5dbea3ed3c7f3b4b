/*
 * Pins the exact session statement text for three engines and the parsing of a server's version
 * string, neither of which needs a connection. The quoting test instead runs once per engine from
 * TestEngines(), sending real statements through the fixture's db_.
 */
#include "database/connection.h"

#include <gtest/gtest.h>

#include "testing/engine_test.h"

namespace {

TEST(SessionStatementTest, BoundsLockWaitsAndGivesWayInADeadlockOnSqlServer) {
  EXPECT_EQ(SessionStatement(Dialect::kSqlServer, 5000),
            "SET LOCK_TIMEOUT 5000; SET DEADLOCK_PRIORITY LOW");
  EXPECT_EQ(SessionStatement(Dialect::kSqlServer, 0),
            "SET LOCK_TIMEOUT 0; SET DEADLOCK_PRIORITY LOW");
  // PostgreSQL reads 0 as no bound at all.
  EXPECT_EQ(SessionStatement(Dialect::kPostgres, 0), "SET lock_timeout = 1");
  EXPECT_EQ(SessionStatement(Dialect::kSqlite, 5000), "PRAGMA busy_timeout = 5000");
  // SQL Server cuts a longer value itself, just past what the agent takes.
  EXPECT_EQ(SessionStatement(Dialect::kSqlServer, 5000, 16 << 20),
            "SET LOCK_TIMEOUT 5000; SET DEADLOCK_PRIORITY LOW; SET TEXTSIZE 16777218");
  // The limit 16 << 20 is 16777216, which SQL Server gets as TEXTSIZE 16777218, two more;
  // PostgreSQL's statement carries no such limit.
  EXPECT_EQ(SessionStatement(Dialect::kPostgres, 5000, 16 << 20), "SET lock_timeout = 5000");
}

// A leading blank is skipped, text without a leading number gives 0, and so does 9999999999, which
// does not fit a 32-bit int.
TEST(MajorVersionTest, ReadsTheFirstNumber) {
  struct Case {
    const char* version;
    int major;
  } cases[] = {
      {"10.50.1600", 10},  // SQL Server 2008 R2
      {"10.00.5500", 10},  // 2008
      {"11.00.2100", 11},  // 2012
      {"16.00.1000", 16},  // 2022
      {" 13.0", 13},      {"", 0}, {"unknown", 0}, {"9999999999.1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MajorVersion(c.version), c.major) << c.version;
}

// A name holding the engine's closing quote still names its column.
class QuoteIdentifierTest : public EngineTest {};

TEST_P(QuoteIdentifierTest, QuotesNamesHoldingTheClosingQuote) {
  // Holds both ] and ", so brackets and double quotes as quoting styles each meet their own
  // closing character inside the name.
  const std::string name = "od]d\"na[me";
  const std::string column = db_.QuoteIdentifier(name);
  Status s = db_.Execute("CREATE TABLE quoted (" + column + " int)");
  ASSERT_TRUE(s.ok()) << column << ": " << s.ToString();
  s = db_.Execute("INSERT INTO quoted (" + column + ") VALUES (7)");
  ASSERT_TRUE(s.ok()) << column << ": " << s.ToString();
  // Reading 7 back shows that the quoted text names the column itself, not merely that the
  // statement parses.
  EXPECT_EQ(fixture_->Scalar("SELECT " + column + " FROM quoted"), "7");
  EXPECT_GT(db_.major_version(), 0) << db_.dbms_version();
}

INSTANTIATE_TEST_SUITE_P(Engines, QuoteIdentifierTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

}  // namespace
