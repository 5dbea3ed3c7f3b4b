// What one statement may bring: past a bound the statement is abandoned,
// said without its values, and the connection serves the next statement.
#include <gtest/gtest.h>

#include "database/recordset.h"
#include "testing/engine_test.h"
#include "utilities/ascii.h"

namespace {

struct BoundsCase {
  const char* name;
  StatementBounds bounds;
  bool kept_refused;      // by Recordset::Open
  bool streamed_refused;  // by ForEachRow
  const char* says;       // in the failure's reason
};

StatementBounds With(int64_t rows, int64_t value_bytes, int64_t kept_bytes) {
  StatementBounds b;
  b.max_rows = rows;
  b.max_value_bytes = value_bytes;
  b.max_kept_bytes = kept_bytes;
  return b;
}

// Three calls whose CustomData is 1 000 characters (2 000 bytes as read).
const BoundsCase kCases[] = {
    {"RowsPastTheBound", With(2, 1 << 20, 64 << 20), true, true, "more than 2 rows"},
    {"RowsAtTheBound", With(3, 1 << 20, 64 << 20), false, false, ""},
    {"ValuePastTheBound", With(1000, 1999, 64 << 20), true, true,
     "column customdata is larger than the 1999 bytes"},
    {"ValueAtTheBound", With(1000, 2000, 64 << 20), false, false, ""},
    {"KeptBytesPastTheBound", With(1000, 1 << 20, 2500), true, false,
     "more than the 2500 bytes one statement may keep"},
};

class RecordsetBoundsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (NotSetUp()) return;
    secret_ = "Gizli";
    while (secret_.size() < 1000) secret_ += static_cast<char>('a' + secret_.size() % 26);
    for (int id = 1; id <= 3; ++id) fixture_->AddTask(id, Value(""), Value(secret_));
  }
  std::string secret_;
};

TEST_P(RecordsetBoundsTest, StatementPastABoundIsAbandonedAndSaidWithoutItsValues) {
  for (const BoundsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Connection capped;
    ASSERT_TRUE(capped.Open(fixture_->connection_string(), 15, c.bounds).ok());
    const std::string sql = "SELECT Id, CustomData FROM Tasks ORDER BY Id";
    Recordset rows;
    const Status kept = rows.Open(capped, sql);
    std::vector<int16_t> types;
    size_t visited = 0;
    const Status streamed =
        ForEachRow(capped, sql, &types, [&](const std::vector<Value>&) { ++visited; });
    for (const auto& [refused, s] :
         {std::pair{c.kept_refused, kept}, {c.streamed_refused, streamed}}) {
      EXPECT_EQ(!s.ok(), refused) << s.ToString();
      if (!refused) continue;
      EXPECT_TRUE(s.IsTooLarge()) << s.ToString();
      EXPECT_NE(AsciiLower(s.ToString()).find(c.says), std::string::npos) << s.ToString();
      EXPECT_NE(s.ToString().find("abandoned"), std::string::npos) << s.ToString();
      EXPECT_EQ(s.ToString().find("Gizli"), std::string::npos) << s.ToString();
    }
    EXPECT_EQ(rows.IsOpen(), !c.kept_refused);
    if (!c.kept_refused) {
      EXPECT_EQ(rows.RecordCount(), 3u);
    }
    if (!c.streamed_refused) {
      EXPECT_EQ(visited, 3u);
    }
    // The abandoned rows are cancelled: the same connection goes on.
    Recordset next;
    ASSERT_TRUE(next.Open(capped, "SELECT Id FROM Tasks WHERE Id = 2").ok());
    EXPECT_EQ(next.FieldAt(0).text(), "2");
    EXPECT_FALSE(capped.LostBy(kept));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, RecordsetBoundsTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

}  // namespace
