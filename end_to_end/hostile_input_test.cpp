// Caller values no one should send, through the whole agent on a real database.
#include <gtest/gtest.h>

#include "agent/mutfaknotgonder.h"
#include "testing/call_data.h"
#include "testing/engine_test.h"
#include "testing/settings_file.h"

namespace {

class HostileInputTest : public EngineTest {
 protected:
  // Stores a call whose caller value is `value`; on SQLite byte for byte,
  // invalid UTF-8 included.
  void AddCall(int id, const std::string& value) {
    const std::string data = Call(value);
    if (GetParam() != Engine::kSqlite) {
      fixture_->AddTask(id, Value(""), Value(data), Value("2026-12-12 12:00:00"));
      return;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : data) hex += std::string{kDigits[c >> 4], kDigits[c & 15]};
    fixture_->Exec("INSERT INTO Tasks (Id, Name, CustomData, StartDate) VALUES (" +
                   std::to_string(id) + ", '', CAST(X'" + hex +
                   "' AS TEXT), '2026-12-12 12:00:00')");
  }
};

TEST_P(HostileInputTest, CallsAreProcessedAndNothingElseChanges) {
  const std::string literal = "O'Brien; --%_[x]\\";
  std::string megabyte(1 << 20, '7');
  const std::vector<std::string> values = {
      literal,
      "'",
      "''; DROP TABLE Entities; --",
      "1' OR '1'='1",
      "/* */ 1; SELECT 1",
      "%",
      "_",
      "[a-z]",
      "\\",
      "\\%",
      "a\tb\x01\x1f\x7f",
      "\xff\xfe invalid \xc3",
      "日本語 العربية Ελληνικά Ğüşİ 😀",
      megabyte,
      "   ",
  };
  fixture_->AddEntity(1, Value("Decoy"), Value("aaaa 1234 xyz a-z 1 OR 1 DROP"));
  fixture_->AddEntity(2, Value("Literal"), Value("tel:" + literal + ";"));
  fixture_->AddEntity(3, Value(), Value());
  for (size_t i = 0; i < values.size(); ++i) AddCall(static_cast<int>(i + 1), values[i]);
  // Rows that are not calls to complete.
  fixture_->AddTask(100, Value("Table 4"), Value("{\"V\":\"1\"}"));
  fixture_->AddTask(101, Value(), Value(Call("%")));
  const auto entities = fixture_->Snapshot("Entities");
  const std::string others_sql = "SELECT * FROM Tasks WHERE Id >= 100 ORDER BY Id";
  const auto others = fixture_->Rows(others_sql);

  Options options;
  TempDir dir;
  options.settings_path = dir.File("settings.txt");
  WriteSettingsFile(options.settings_path, fixture_->connection_string());
  Mutfaknotgonder agent(options);
  agent.Load();
  const TickResult tick = agent.Timer1Tick();
  agent.Unload();

  EXPECT_EQ(tick.cycle.counts.tasks_seen, values.size());
  // A pattern of a megabyte, or a caller value too long for State, may be
  // refused by the engine: that call's lookup or write-back is skipped.
  EXPECT_LE(tick.cycle.counts.failures, 2u);
  EXPECT_GE(tick.cycle.counts.written, values.size() - 1);
  EXPECT_EQ(fixture_->Snapshot("Entities"), entities);
  EXPECT_EQ(fixture_->Rows(others_sql), others);
  const auto names = fixture_->Rows("SELECT Name FROM Tasks WHERE Id < 100 ORDER BY Id");
  const auto states = fixture_->Rows("SELECT State FROM Tasks WHERE Id < 100 ORDER BY Id");
  ASSERT_EQ(names.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    std::string trimmed = values[i];
    trimmed.erase(0, trimmed.find_first_not_of(' ') == std::string::npos
                         ? trimmed.size()
                         : trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    // Only a customer who holds the value literally names a call; the decoy
    // comes first when both do.
    std::string expected;
    if (!trimmed.empty() && values[i] != megabyte) {
      if (std::string("aaaa 1234 xyz a-z 1 OR 1 DROP").find(trimmed) != std::string::npos)
        expected = "Decoy";
      else if (("tel:" + literal + ";").find(trimmed) != std::string::npos)
        expected = "Literal";
    }
    EXPECT_EQ(names[i], expected);
    if (values[i] == megabyte) {
      EXPECT_TRUE(states[i] == trimmed || states[i] == "<null>");
    } else if (i != 11) {  // invalid bytes come back replaced
      EXPECT_EQ(states[i], trimmed);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, HostileInputTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

}  // namespace
