// Caller values no one should send, through the whole agent on a real database.
#include <gtest/gtest.h>

#include "agent/mutfaknotgonder.h"
#include "testing/settings_file.h"
#include "testing/sqlite_database.h"

namespace {

// Two digits for each byte, high half first: 0x1f gives "1F".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

class HostileInputTest : public testing::Test {
 protected:
  // Stores a call whose caller value is `value`, byte for byte.
  void AddCall(int id, const std::string& value) {
    // The value is not escaped for JSON: a backslash or a tab goes in raw, and the test expects it
    // back in State as it stands. A double quote in a value would end the string early.
    const std::string data = R"({"Source":"Zorvik","V":")" + value + R"("})";
    // A hex blob cast to TEXT carries any byte, invalid UTF-8 included, and needs no quoting in
    // the statement.
    fixture_.Exec("INSERT INTO Tasks (Id, Name, CustomData, StartDate) VALUES (" +
                  std::to_string(id) + ", '', CAST(X'" + Hex(data) +
                  "' AS TEXT), '2026-12-12 12:00:00')");
  }
  std::vector<std::string> Bytes(const std::string& sql) { return fixture_.Column(sql); }

  SqliteDatabase fixture_;
};

TEST_F(HostileInputTest, CallsAreProcessedAndNothingElseChanges) {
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
  // The decoy is what a value would find if its wildcards worked. The second row is bound as a
  // parameter because the literal holds a quote, and the third puts NULLs in the way of the
  // lookup.
  fixture_.Exec(
      "INSERT INTO Entities (Id, Name, CustomData) VALUES"
      " (1, 'Decoy', 'aaaa 1234 xyz a-z 1 OR 1 DROP'), (2, 'Literal', ?),"
      " (3, NULL, NULL)",
      {Value("tel:" + literal + ";")});
  // Ids run from 1 to 15, below 100: the queries further down tell calls from other rows by that.
  for (size_t i = 0; i < values.size(); ++i) AddCall(static_cast<int>(i + 1), values[i]);
  // Rows that are not calls to complete.
  fixture_.Exec(
      "INSERT INTO Tasks (Id, Name, CustomData) VALUES (100, 'Table 4', '{\"V\":\"1\"}'),"
      " (101, NULL, '{\"Source\":\"Zorvik\",\"V\":\"%\"}')");
  // Hex compares the rows byte for byte, and SQLite's hex(NULL) is an empty text, so a NULL column
  // does not turn the whole joined row into NULL.
  const auto entities = Bytes(
      "SELECT hex(Id) || ':' || hex(Name) || ':' || hex(CustomData) "
      "FROM Entities ORDER BY Id");
  const auto others = Bytes(
      "SELECT hex(Id) || ':' || hex(Name) || ':' || hex(CustomData) || "
      "':' || hex(State) || ':' || hex(StateLog) FROM Tasks WHERE Id >= 100");

  Options options;
  options.settings_path = fixture_.path() + ".settings";
  WriteSettingsFile(options.settings_path, fixture_.connection_string());
  Mutfaknotgonder agent(options);
  agent.Load();
  const TickResult tick = agent.Timer1Tick();
  agent.Unload();

  EXPECT_EQ(tick.cycle.counts.tasks_seen, values.size());
  // The call whose lookup fails is still written, with an empty name.
  EXPECT_EQ(tick.cycle.counts.written, values.size());
  // The engine refuses a pattern of a megabyte: that lookup fails and is skipped.
  EXPECT_EQ(tick.cycle.counts.failures, 1u);
  EXPECT_EQ(Bytes("SELECT hex(Id) || ':' || hex(Name) || ':' || hex(CustomData) "
                  "FROM Entities ORDER BY Id"),
            entities);
  EXPECT_EQ(Bytes("SELECT hex(Id) || ':' || hex(Name) || ':' || hex(CustomData) || "
                  "':' || hex(State) || ':' || hex(StateLog) FROM Tasks WHERE Id >= 100"),
            others);
  // In Id order, so that row i belongs to values[i].
  const auto names = Bytes("SELECT Name FROM Tasks WHERE Id < 100 ORDER BY Id");
  const auto states = Bytes("SELECT State FROM Tasks WHERE Id < 100 ORDER BY Id");
  ASSERT_EQ(names.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    std::string trimmed = values[i];
    trimmed.erase(0, trimmed.find_first_not_of(' ') == std::string::npos
                         ? trimmed.size()
                         : trimmed.find_first_not_of(' '));
    // When nothing is left, find_last_not_of gives npos, and npos + 1 wraps to 0, which is a valid
    // place to erase from.
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    // Only a customer who holds the value literally names a call; the decoy
    // comes first when both do.
    std::string expected;
    // An empty text would be found in any string, so blanks alone must be kept from naming the
    // decoy; the megabyte's lookup failed.
    if (!trimmed.empty() && values[i] != megabyte) {
      // A plain search, with no wildcards: "%" stands only in the second row's text, so it must
      // name Literal, while as a pattern it would match the decoy first. "[a-z]" stands in neither
      // and names no one.
      if (std::string("aaaa 1234 xyz a-z 1 OR 1 DROP").find(trimmed) != std::string::npos)
        expected = "Decoy";
      else if (("tel:" + literal + ";").find(trimmed) != std::string::npos)
        expected = "Literal";
    }
    EXPECT_EQ(names[i], expected);
    if (i != 11) EXPECT_EQ(states[i], trimmed);  // invalid bytes come back replaced
  }
}

}  // namespace
