#include "database/guarded_update.h"

#include <gtest/gtest.h>

#include "database/odbc.h"

namespace {

std::string Quote(const std::string& name) {
  return "[" + name + "]";
}

const std::vector<GuardedColumn> kKey = {{"Id", SQL_INTEGER}};
const std::vector<GuardedColumn> kColumns = {{"State", SQL_WVARCHAR}, {"Name", SQL_WVARCHAR}};

GuardedRow Row(int id, Value held_name) {
  return {{Value(std::to_string(id))}, {Value("5551234"), Value("Ayşe")}, {Value(), held_name}, {}};
}

// How each engine learns which rows a write changed, for one row and for
// several: SQL Server never from a row count, which a trigger's statements
// distort and NOCOUNT silences.
TEST(GuardedUpdateTest, EachEngineSaysWhichRowsItChanged) {
  struct Case {
    Dialect dialect;
    size_t rows;
    GuardedUpdate::Answer answer;
    std::vector<std::string> holds;
  };
  const std::vector<Case> cases = {
      {Dialect::kSqlServer,
       1,
       GuardedUpdate::Answer::kRows,
       {"set nocount on;", "create table #written_rows (k bigint)",
        "update Tasks set [State] = ?, [Name] = ? output inserted.[Id] into #written_rows where",
        "select 1 from #written_rows; drop table #written_rows"}},
      {Dialect::kSqlServer,
       3,
       GuardedUpdate::Answer::kRows,
       {"set nocount on;", "output inserted.[Id] into #written_rows from (values (?, ?, ?, ?, ?), ",
        "where Tasks.[Id] = v.c0", "select k from #written_rows"}},
      {Dialect::kPostgres, 1, GuardedUpdate::Answer::kRows, {" returning 1"}},
      {Dialect::kPostgres, 3, GuardedUpdate::Answer::kRows, {" returning t.[Id]"}},
      {Dialect::kSqlite, 1, GuardedUpdate::Answer::kRowCount, {"update Tasks set"}},
      {Dialect::kSqlite, 3, GuardedUpdate::Answer::kRowCount, {"as v where"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.dialect)) + ", rows " + std::to_string(c.rows));
    std::vector<GuardedRow> rows;
    for (size_t i = 0; i < c.rows; ++i) rows.push_back(Row(static_cast<int>(i + 1), Value("")));
    GuardedUpdate update;
    Status s =
        MakeGuardedUpdate(c.dialect, "3.40.1", Quote, "Tasks", kKey, kColumns, rows, &update);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(update.answer, c.answer);
    for (const std::string& part : c.holds)
      EXPECT_NE(update.sql.find(part), std::string::npos) << part << "\n" << update.sql;
    // The key, the new values and every held value of each row are bound, never spliced.
    EXPECT_EQ(update.params.size(), c.rows == 1 ? 2u + 1u + 1u : c.rows * 5);
    EXPECT_EQ(update.sql.find("5551234"), std::string::npos);
  }
}

// A held null is guarded as null: "= null" would match no row, and every
// write-back of such a row would look like a conflict.
TEST(GuardedUpdateTest, HeldNullIsGuardedAsNull) {
  GuardedUpdate one, many;
  ASSERT_TRUE(MakeGuardedUpdate(Dialect::kPostgres, "", Quote, "Tasks", kKey, kColumns,
                                {Row(1, Value())}, &one)
                  .ok());
  EXPECT_NE(one.sql.find("[State] is null and [Name] is null"), std::string::npos) << one.sql;
  ASSERT_TRUE(MakeGuardedUpdate(Dialect::kPostgres, "", Quote, "Tasks", kKey, kColumns,
                                {Row(1, Value()), Row(2, Value("x"))}, &many)
                  .ok());
  EXPECT_NE(
      many.sql.find("(t.[State] collate \"C\" = v.c3 or (t.[State] is null and v.c3 is null))"),
      std::string::npos)
      << many.sql;
}

// The columns the values came from guard the row as the written ones do,
// and every text is compared exactly, not by the column's collation.
TEST(GuardedUpdateTest, GuardsTheColumnsTheValuesCameFromAndComparesTextsExactly) {
  const std::vector<GuardedColumn> guards = {{"CustomData", SQL_WLONGVARCHAR},
                                             {"StartDate", SQL_TYPE_TIMESTAMP}};
  const auto row = [](int id) {
    GuardedRow r = Row(id, Value("x"));
    r.guarded = {Value("{\"V\":\"5551234\"}"), Value("2023-10-04 14:35:12")};
    return r;
  };
  struct Case {
    Dialect dialect;
    size_t rows;
    std::vector<std::string> holds;
  };
  const std::vector<Case> cases = {
      {Dialect::kSqlServer,
       1,
       {"cast(cast([CustomData] as nvarchar(max)) as varbinary(max)) + 0x01 = "
        "cast(cast(? as nvarchar(max)) as varbinary(max)) + 0x01",
        "[StartDate] between dateadd(millisecond, -4, ?) and dateadd(millisecond, 4, ?)"}},
      {Dialect::kSqlServer,
       2,
       {"cast(cast(Tasks.[Name] as nvarchar(max)) as varbinary(max)) + 0x01 = cast(cast(v.c4 as "
        "nvarchar(max)) as varbinary(max)) + 0x01",
        "Tasks.[StartDate] between dateadd(millisecond, -4, v.c6) and dateadd(millisecond, 4, "
        "v.c6)"}},
      {Dialect::kPostgres, 2, {"t.[CustomData] collate \"C\" = v.c5", "t.[StartDate] = v.c6"}},
      {Dialect::kSqlite,
       2,
       {"t.[CustomData] = v.column6 collate binary",
        "datetime(t.[StartDate]) = datetime(v.column7)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.dialect)) + ", rows " + std::to_string(c.rows));
    std::vector<GuardedRow> rows;
    for (size_t i = 0; i < c.rows; ++i) rows.push_back(row(static_cast<int>(i + 1)));
    GuardedUpdate update;
    Status s = MakeGuardedUpdate(c.dialect, "3.40.1", Quote, "Tasks", kKey, kColumns, guards, rows,
                                 &update);
    ASSERT_TRUE(s.ok()) << s.ToString();
    for (const std::string& part : c.holds)
      EXPECT_NE(update.sql.find(part), std::string::npos) << part << "\n" << update.sql;
    // SQL Server's one row names its start twice.
    const size_t one = c.dialect == Dialect::kSqlServer ? 7u : 6u;
    EXPECT_EQ(update.params.size(), c.rows == 1 ? one : c.rows * 7);
    // Only guarded: never set.
    EXPECT_EQ(update.sql.find("[CustomData] = ?,"), std::string::npos);
  }
}

TEST(GuardedUpdateTest, SeveralRowsNeedOneIntegerKeyAndAnEngineThatCanListValues) {
  GuardedUpdate update;
  const std::vector<GuardedRow> two = {Row(1, Value("")), Row(2, Value(""))};
  EXPECT_EQ(MakeGuardedUpdate(Dialect::kSqlServer, "", Quote, "Tasks", {{"Code", SQL_WVARCHAR}},
                              kColumns, two, &update)
                .kind(),
            Status::Kind::kUsage);
  EXPECT_EQ(
      MakeGuardedUpdate(Dialect::kSqlite, "3.31.1", Quote, "Tasks", kKey, kColumns, two, &update)
          .kind(),
      Status::Kind::kUsage);
  EXPECT_EQ(
      MakeGuardedUpdate(Dialect::kOther, "", Quote, "Tasks", kKey, kColumns, two, &update).kind(),
      Status::Kind::kUsage);
  // One row may have any key.
  EXPECT_TRUE(MakeGuardedUpdate(Dialect::kSqlServer, "", Quote, "Tasks", {{"Code", SQL_WVARCHAR}},
                                kColumns, {Row(1, Value(""))}, &update)
                  .ok());
  EXPECT_NE(update.sql.find("create table #written_rows (k sql_variant)"), std::string::npos);
}

}  // namespace
