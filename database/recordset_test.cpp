#include "database/recordset.h"

#include <gtest/gtest.h>

#include "testing/sqlite_database.h"

namespace {

class RecordsetTest : public testing::Test {
 protected:
  void SetUp() override {
    Status s = db_.Open(fixture_.connection_string());
    ASSERT_TRUE(s.ok()) << s.ToString();
  }

  SqliteDatabase fixture_;
  Connection db_;
};

TEST_F(RecordsetTest, ReadsTextNullAndDateTimeByNameInAnyCase) {
  const std::string name = "Ğülşen İşçi 😀";
  fixture_.Exec("INSERT INTO Tasks (Id, Name, CustomData, StartDate) VALUES (1, ?, NULL, ?)",
                {Value(name), Value("2023-10-04 14:35:12")});
  Recordset rows;
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Tasks").ok());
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

TEST_F(RecordsetTest, ReadsLongTextWhole) {
  std::string long_text;
  for (int i = 0; i < 20000; ++i) long_text += static_cast<char>('a' + i % 26);
  long_text += "ş";
  fixture_.Exec("INSERT INTO Tasks (Id, CustomData) VALUES (1, ?)", {Value(long_text)});
  Recordset rows;
  ASSERT_TRUE(rows.Open(db_, "SELECT CustomData FROM Tasks").ok());
  EXPECT_EQ(rows.Field("CustomData").text(), long_text);
}

TEST_F(RecordsetTest, FailureCarriesSqlStateAndMessage) {
  Recordset rows;
  Status s = rows.Open(db_, "SELECT * FROM NoSuchTable");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.code(), Status::Code::kDatabase);
  EXPECT_FALSE(s.sqlstate().empty());
  EXPECT_NE(s.message().find("NoSuchTable"), std::string::npos) << s.ToString();
  EXPECT_FALSE(rows.IsOpen());
  EXPECT_TRUE(rows.Eof());
}

TEST_F(RecordsetTest, RowsStayReadableWhileOtherStatementsRun) {
  fixture_.Exec("INSERT INTO Tasks (Id, Name) VALUES (1, 'a'), (2, 'b')");
  Recordset rows, other;
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Tasks ORDER BY Id").ok());
  ASSERT_TRUE(other.Open(db_, "SELECT * FROM Tasks").ok());
  ASSERT_TRUE(db_.Execute("UPDATE Tasks SET State = 'x'").ok());
  rows.MoveNext();
  EXPECT_EQ(rows.Field("Name").text(), "b");
}

TEST_F(RecordsetTest, UpdateWritesOnlyTheChangedColumnsOfTheCurrentRow) {
  fixture_.Exec(
      "INSERT INTO Tasks (Id, Name, State, StateLog) VALUES (1, '', NULL, 'old'),"
      " (2, '', NULL, 'old')");
  Recordset rows;
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Tasks ORDER BY Id").ok());
  // Another writer changes a column the cycle does not touch; that is no conflict.
  fixture_.Exec("UPDATE Tasks SET CustomData = 'theirs' WHERE Id = 1");
  ASSERT_TRUE(rows.Set("State", Value("5551234")).ok());
  ASSERT_TRUE(rows.Set("StateLog", Value()).ok());
  Status s = rows.Update();
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_FALSE(rows.HasPendingEdits());
  EXPECT_EQ(rows.Field("State").text(), "5551234");
  EXPECT_EQ(fixture_.Column("SELECT State || '|' || IFNULL(StateLog, '<null>') || '|' ||"
                            " IFNULL(CustomData, '') FROM Tasks ORDER BY Id"),
            (std::vector<std::string>{"5551234|<null>|theirs", "<null>"}));
}

TEST_F(RecordsetTest, ValuesTheRowAlreadyHoldsAreNotSent) {
  fixture_.Exec("INSERT INTO Tasks (Id, Name, State, StateLog) VALUES (1, '', '5551234', NULL)");
  // A trigger shows whether any UPDATE reached the table.
  fixture_.Exec("CREATE TABLE Writes (n INTEGER)");
  fixture_.Exec(
      "CREATE TRIGGER count_writes AFTER UPDATE ON Tasks BEGIN"
      " INSERT INTO Writes VALUES (1); END");
  Recordset rows;
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Tasks").ok());
  rows.Set("State", Value("5551234"));
  rows.Set("StateLog", Value());
  EXPECT_FALSE(rows.HasChanges());
  const uint64_t sent = db_.statements_sent();
  EXPECT_TRUE(rows.Update().ok());
  EXPECT_EQ(db_.statements_sent(), sent);
  EXPECT_EQ(fixture_.Scalar("SELECT COUNT(*) FROM Writes"), "0");

  // With one value that differs, only that one is written.
  rows.Set("State", Value("5551234"));
  rows.Set("StateLog", Value("14:35:12"));
  EXPECT_TRUE(rows.HasChanges());
  fixture_.Exec("UPDATE Tasks SET State = 'theirs'");  // not guarded: we do not write State
  EXPECT_TRUE(rows.Update().ok());
  EXPECT_EQ(fixture_.Scalar("SELECT State || '|' || StateLog FROM Tasks"), "theirs|14:35:12");
}

TEST_F(RecordsetTest, UpdateOfARowChangedMeanwhileIsAConflictAndKeepsTheirValues) {
  fixture_.Exec("INSERT INTO Tasks (Id, Name, State) VALUES (1, '', NULL)");
  Recordset rows;
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Tasks").ok());
  fixture_.Exec("UPDATE Tasks SET Name = 'Their Name' WHERE Id = 1");
  rows.Set("State", Value("1"));
  rows.Set("Name", Value("Our Name"));
  Status s = rows.Update();
  EXPECT_EQ(s.code(), Status::Code::kConflict) << s.ToString();
  EXPECT_FALSE(rows.HasPendingEdits());
  EXPECT_EQ(rows.Field("Name").text(), "");  // the edit is dropped, not kept as if written
  EXPECT_EQ(fixture_.Scalar("SELECT Name || '|' || IFNULL(State, '<null>') FROM Tasks"),
            "Their Name|<null>");
}

TEST_F(RecordsetTest, UpdateOfARowDeletedMeanwhileIsAConflict) {
  fixture_.Exec("INSERT INTO Tasks (Id, Name) VALUES (1, '')");
  Recordset rows;
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Tasks").ok());
  fixture_.Exec("DELETE FROM Tasks");
  rows.Set("State", Value("1"));
  EXPECT_EQ(rows.Update().code(), Status::Code::kConflict);
  EXPECT_EQ(fixture_.Scalar("SELECT COUNT(*) FROM Tasks"), "0");
}

TEST_F(RecordsetTest, UpdateOfATableWithoutPrimaryKeyIsRefused) {
  fixture_.Exec("CREATE TABLE Loose (Name TEXT, State TEXT)");
  fixture_.Exec("INSERT INTO Loose VALUES ('a', 'x'), ('a', 'x')");
  Recordset rows;
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Loose").ok());
  rows.Set("State", Value("y"));
  Status s = rows.Update();
  EXPECT_EQ(s.code(), Status::Code::kUsage);
  EXPECT_NE(s.message().find("primary key"), std::string::npos) << s.ToString();
  EXPECT_EQ(fixture_.Column("SELECT State FROM Loose"), (std::vector<std::string>{"x", "x"}));
}

TEST_F(RecordsetTest, SetRefusesUnknownColumnsAndMissingRows) {
  Recordset rows;
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Tasks").ok());
  EXPECT_EQ(rows.Set("State", Value("1")).code(), Status::Code::kUsage);  // no row
  fixture_.Exec("INSERT INTO Tasks (Id) VALUES (1)");
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Tasks").ok());
  EXPECT_EQ(rows.Set("Nope", Value("1")).code(), Status::Code::kUsage);
}

TEST_F(RecordsetTest, StatementsAreCounted) {
  const uint64_t before = db_.statements_sent();
  Recordset rows;
  ASSERT_TRUE(rows.Open(db_, "SELECT * FROM Tasks").ok());
  ASSERT_TRUE(db_.Execute("DELETE FROM Tasks").ok());
  EXPECT_EQ(db_.statements_sent() - before, 2u);
}

}  // namespace
