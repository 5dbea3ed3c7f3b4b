// Statements SQL Server would type otherwise than the test server: their
// text is all that can be checked here.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "customers/customer_mirror.h"
#include "enrichment/cycle.h"
#include "testing/call_data.h"
#include "testing/engine_test.h"
#include "testing/sql_text.h"

namespace {

TEST(UncastBigConstantsTest, FindsWhatSqlServerWouldTypeDecimal) {
  EXPECT_EQ(UncastBigConstants("select sum(h / 4294967296) from t"),
            std::vector<std::string>{"4294967296"});
  EXPECT_TRUE(UncastBigConstants("select sum(h / cast(4294967296 as bigint)), 2147483647, "
                                 "'4294967296', [c4294967296], x4294967296 from t")
                  .empty());
}

// SQL Server types an integer constant beyond int's range as decimal
// (Microsoft documents that 2147483649 / 2 gives 1073741824.500000), so that
// a bucket's sum would keep a fraction. The SQL Server-compatible test
// server types it bigint, so no server here shows the fault: what can be
// checked is the text of every statement the agent sends.
TEST(SqlServerStatementsTest, HoldNoIntegerConstantBeyondIntUncast) {
  TestDatabase fixture(Engine::kSqlServer);
  if (!fixture.unavailable().empty()) GTEST_SKIP() << fixture.unavailable();
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  for (int key = 1; key <= 60; key += 3)
    fixture.AddEntity(key, Value("Ayşe"), Value("tel 55500" + std::to_string(key)));
  fixture.AddTask(1, Value(""), Value(Call("5550004")));
  fixture.AddTask(2, Value(""), Value(Call("5559999")));
  Connection db;
  ASSERT_TRUE(db.Open(fixture.connection_string()).ok());
  std::vector<std::string> statements;
  db.ObserveStatements([&](const std::string& sql) { statements.push_back(sql); });
  // The agent's own cycles, then buckets wider than int's range.
  CycleMemory unmatched;
  for (int tick = 0; tick < 3; ++tick) {
    if (tick == 1) fixture.Exec("UPDATE Entities SET CustomData = 'tel 5559999' WHERE Id = 7");
    const CycleResult cycle = RunCycle(db, nullptr, &unmatched);
    EXPECT_TRUE(cycle.query.ok()) << cycle.query.ToString();
  }
  CustomerMirror wide(CustomerMirror::Shape{3000000000, 2, 4});
  for (int round = 0; round < 3; ++round) {
    fixture.Exec("UPDATE Entities SET CustomData = ? WHERE Id = 10",
                 {Value("tel 5551" + std::to_string(round))});
    std::vector<int64_t> changed;
    Status s = wide.Refresh(db, &changed);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(wide.digits().DigitsOf(10), "5551" + std::to_string(round));
  }
  bool saw_half = false;
  for (const std::string& sql : statements) {
    EXPECT_EQ(UncastBigConstants(sql), std::vector<std::string>{}) << sql;
    saw_half = saw_half || sql.find("cast(4294967296 as bigint)") != std::string::npos;
  }
  EXPECT_TRUE(saw_half) << "the bucket sums were never asked for";
}

}  // namespace
