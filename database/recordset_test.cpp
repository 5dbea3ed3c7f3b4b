#include "database/recordset.h"

#include <gtest/gtest.h>

#include "database/statement.h"
#include "testing/engine_test.h"
#include "utilities/ascii.h"

namespace {

class RecordsetTest : public EngineTest {
 protected:
  // The task rows, written back to Tasks.
  Status OpenTasks(Recordset* rows, const std::string& sql = "SELECT * FROM Tasks ORDER BY Id") {
    rows->SetTable("Tasks");
    return rows->Open(db_, sql);
  }
};

TEST_P(RecordsetTest, ReadsTextNullAndDateTimeByNameInAnyCase) {
  const std::string name = "Ğülşen İşçi 😀";
  fixture_->AddTask(1, Value(name), Value(), Value("2023-10-04 14:35:12"));
  Recordset rows;
  ASSERT_TRUE(OpenTasks(&rows).ok());
  ASSERT_FALSE(rows.Eof());
  EXPECT_EQ(rows.RecordCount(), 1u);
  EXPECT_EQ(rows.Field("name").text(), name);
  EXPECT_TRUE(rows.Field("CUSTOMDATA").is_null());
  EXPECT_TRUE(rows.Field("NoSuchColumn").is_null());
  ASSERT_TRUE(rows.Field("StartDate").is_datetime());
  EXPECT_EQ(rows.Field("StartDate").datetime(), (DateTime{2023, 10, 4, 14, 35, 12, 0}));
  rows.MoveNext();
  EXPECT_TRUE(rows.Eof());
}

TEST_P(RecordsetTest, ReadsLongTextWhole) {
  std::string long_text;
  for (int i = 0; i < 20000; ++i) long_text += static_cast<char>('a' + i % 26);
  long_text += "ş";
  fixture_->AddTask(1, Value(""), Value(long_text));
  Recordset rows;
  ASSERT_TRUE(rows.Open(db_, "SELECT CustomData FROM Tasks").ok());
  EXPECT_EQ(rows.Field("CustomData").text(), long_text);
}

// Whatever type a text is bound with (the one its column reports, or none),
// it reaches the server whole: a driver may declare a short type for it and
// cut it silently.
TEST_P(RecordsetTest, LongTextsOfEveryBoundTypeArriveWhole) {
  fixture_->AddTask(1, Value(""), Value());
  const int16_t types[] = {0,         SQL_CHAR,     SQL_VARCHAR,     SQL_LONGVARCHAR,
                           SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR};
  for (size_t length : {4000, 4001, 70000}) {
    std::string text;
    for (size_t i = 0; i + 1 < length; ++i) text += static_cast<char>('a' + i % 26);
    text += "z";
    for (int16_t type : types) {
      SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(length) + " characters");
      Statement update(db_);
      Status s = update.ExecuteDirect("UPDATE Tasks SET CustomData = ? WHERE Id = 1",
                                      {{Value(text), type}});
      ASSERT_TRUE(s.ok()) << s.ToString();
      Recordset rows;
      ASSERT_TRUE(rows.Open(db_, "SELECT CustomData FROM Tasks").ok());
      EXPECT_EQ(rows.Field("CustomData").text().size(), length);
      EXPECT_TRUE(rows.Field("CustomData").text() == text);
    }
  }
}

TEST_P(RecordsetTest, FailureCarriesSqlStateAndMessage) {
  Recordset rows;
  Status s = rows.Open(db_, "SELECT * FROM NoSuchTable");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.kind(), Status::Kind::kDatabase);
  EXPECT_FALSE(s.sqlstate().empty());
  EXPECT_NE(AsciiLower(s.message()).find("nosuchtable"), std::string::npos) << s.ToString();
  EXPECT_FALSE(rows.IsOpen());
  EXPECT_TRUE(rows.Eof());
}

TEST_P(RecordsetTest, RowsStayReadableWhileOtherStatementsRun) {
  fixture_->AddTask(1, Value("a"), Value());
  fixture_->AddTask(2, Value("b"), Value());
  Recordset rows, other;
  ASSERT_TRUE(OpenTasks(&rows).ok());
  ASSERT_TRUE(other.Open(db_, "SELECT * FROM Tasks").ok());
  ASSERT_TRUE(db_.Execute("UPDATE Tasks SET State = 'x'").ok());
  rows.MoveNext();
  EXPECT_EQ(rows.Field("Name").text(), "b");
}

TEST_P(RecordsetTest, UpdateWritesOnlyTheChangedColumnsOfTheCurrentRow) {
  for (int id = 1; id <= 2; ++id) fixture_->AddTask(id, Value(""), Value());
  fixture_->Exec("UPDATE Tasks SET StateLog = 'old'");
  Recordset rows;
  ASSERT_TRUE(OpenTasks(&rows).ok());
  // Another writer changes a column the cycle does not touch; that is no conflict.
  fixture_->Exec("UPDATE Tasks SET CustomData = 'theirs' WHERE Id = 1");
  ASSERT_TRUE(rows.Set("State", Value("5551234")).ok());
  ASSERT_TRUE(rows.Set("StateLog", Value()).ok());
  Status s = rows.Update();
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_FALSE(rows.HasPendingEdits());
  EXPECT_EQ(rows.Field("State").text(), "5551234");
  EXPECT_EQ(fixture_->Rows("SELECT State, StateLog, CustomData FROM Tasks ORDER BY Id"),
            (std::vector<std::string>{"5551234|<null>|theirs", "<null>|old|<null>"}));
}

TEST_P(RecordsetTest, ValuesTheRowAlreadyHoldsAreNotSent) {
  fixture_->AddTask(1, Value(""), Value());
  fixture_->Exec("UPDATE Tasks SET State = '5551234'");
  Recordset rows;
  ASSERT_TRUE(OpenTasks(&rows).ok());
  ASSERT_TRUE(rows.Set("State", Value("5551234")).ok());
  ASSERT_TRUE(rows.Set("StateLog", Value()).ok());
  EXPECT_FALSE(rows.HasChanges());
  const uint64_t sent = db_.statements_sent();
  EXPECT_TRUE(rows.Update().ok());
  EXPECT_EQ(db_.statements_sent(), sent);

  // With one value that differs, only that one is written.
  ASSERT_TRUE(rows.Set("State", Value("5551234")).ok());
  ASSERT_TRUE(rows.Set("StateLog", Value("14:35:12")).ok());
  EXPECT_TRUE(rows.HasChanges());
  fixture_->Exec("UPDATE Tasks SET State = 'theirs'");  // not guarded: we do not write State
  EXPECT_TRUE(rows.Update().ok());
  EXPECT_EQ(fixture_->Scalar("SELECT State, StateLog FROM Tasks"), "theirs|14:35:12");
}

TEST_P(RecordsetTest, UpdateOfARowChangedMeanwhileIsAConflictAndKeepsTheirValues) {
  fixture_->AddTask(1, Value(""), Value());
  Recordset rows;
  ASSERT_TRUE(OpenTasks(&rows).ok());
  Connection other;  // a second writer, as the POS itself
  ASSERT_TRUE(other.Open(fixture_->connection_string()).ok());
  ASSERT_TRUE(other.Execute("UPDATE Tasks SET Name = 'Their Name' WHERE Id = 1").ok());
  other.Close();
  ASSERT_TRUE(rows.Set("State", Value("1")).ok());
  ASSERT_TRUE(rows.Set("Name", Value("Our Name")).ok());
  Status s = rows.Update();
  EXPECT_EQ(s.kind(), Status::Kind::kConflict) << s.ToString();
  EXPECT_FALSE(rows.HasPendingEdits());
  EXPECT_EQ(rows.Field("Name").text(), "");  // the edit is dropped, not kept as if written
  EXPECT_EQ(fixture_->Scalar("SELECT Name, State FROM Tasks"), "Their Name|<null>");
}

TEST_P(RecordsetTest, UpdateOfARowDeletedMeanwhileIsAConflict) {
  fixture_->AddTask(1, Value(""), Value());
  Recordset rows;
  ASSERT_TRUE(OpenTasks(&rows).ok());
  fixture_->Exec("DELETE FROM Tasks");
  ASSERT_TRUE(rows.Set("State", Value("1")).ok());
  EXPECT_EQ(rows.Update().kind(), Status::Kind::kConflict);
  EXPECT_EQ(fixture_->Scalar("SELECT COUNT(*) FROM Tasks"), "0");
}

TEST_P(RecordsetTest, UpdateOfATableWithoutPrimaryKeyIsRefused) {
  fixture_->Exec("CREATE TABLE Loose (Name varchar(50), State varchar(50))");
  fixture_->Exec("INSERT INTO Loose VALUES ('a', 'x')");
  fixture_->Exec("INSERT INTO Loose VALUES ('a', 'x')");
  Recordset rows;
  rows.SetTable("Loose");
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Loose").ok());
  ASSERT_TRUE(rows.Set("State", Value("y")).ok());
  Status s = rows.Update();
  EXPECT_EQ(s.kind(), Status::Kind::kUsage);
  EXPECT_NE(s.message().find("primary key"), std::string::npos) << s.ToString();
  EXPECT_EQ(fixture_->Rows("SELECT State FROM Loose"), (std::vector<std::string>{"x", "x"}));
}

TEST_P(RecordsetTest, UpdateNeedsItsTableNamed) {
  fixture_->AddTask(1, Value(""), Value());
  Recordset rows;
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Tasks").ok());
  ASSERT_TRUE(rows.Set("State", Value("1")).ok());
  EXPECT_EQ(rows.Update().kind(), Status::Kind::kUsage);
  EXPECT_EQ(fixture_->Scalar("SELECT State FROM Tasks"), "<null>");
}

TEST_P(RecordsetTest, SetRefusesUnknownColumnsAndMissingRows) {
  Recordset rows;
  ASSERT_TRUE(OpenTasks(&rows).ok());
  EXPECT_EQ(rows.Set("State", Value("1")).kind(), Status::Kind::kUsage);  // no row
  fixture_->AddTask(1, Value(""), Value());
  ASSERT_TRUE(OpenTasks(&rows).ok());
  EXPECT_EQ(rows.Set("Nope", Value("1")).kind(), Status::Kind::kUsage);
}

TEST_P(RecordsetTest, StatementsAreCounted) {
  const uint64_t before = db_.statements_sent();
  Recordset rows;
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Tasks").ok());
  ASSERT_TRUE(db_.Execute("DELETE FROM Tasks").ok());
  EXPECT_EQ(db_.statements_sent() - before, 2u);
}

INSTANTIATE_TEST_SUITE_P(Engines, RecordsetTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

}  // namespace
