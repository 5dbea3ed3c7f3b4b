#include "enrichment/task_query.h"

const char kTaskQuery[] =
    "select  * from Tasks  where  CustomData  Like   '%Zorvik%'   and     Name=''";

const char kRowHashColumn[] = "agent_row_hash";

namespace {

const char kCondition[] = "CustomData  Like   '%Zorvik%'   and     Name=''";

// On SQL Server a call the POS holds locked is read past, not waited for.
// READPAST is refused on a database that reads committed rows from snapshots
// (READ_COMMITTED_SNAPSHOT ON) unless the read takes its locks as it would
// without them, which READCOMMITTEDLOCK asks for; where snapshots are off
// it changes nothing.
const char kSqlServerTasks[] = "Tasks with (readpast, readcommittedlock)";

// A column's value with its length before it, so that no two rows' columns
// run together into the same text; a null is told from every text.
std::string SqlServerPart(const std::string& column) {
  return "isnull(convert(nvarchar(20), datalength(" + column + ")) + N':' + cast(" + column +
         " as nvarchar(max)), N'-')";
}
std::string PostgresPart(const std::string& column) {
  return "length(" + column + ") || ':' || " + column;
}

}  // namespace

std::string TaskQuery(Dialect dialect) {
  if (dialect == Dialect::kSqlServer)
    return std::string("select  * from ") + kSqlServerTasks + " where  " + kCondition;
  return kTaskQuery;
}

// The start is hashed in a form that keeps its fractions of a second; a
// text column's value is kept as it is by the conversion.
FollowedTable WaitingCallRows(Dialect dialect) {
  HashedText text;
  text.sql_server = SqlServerPart("State") + " + N'|' + " + SqlServerPart("StateLog") +
                    " + N'|' + isnull(convert(nvarchar(40), StartDate, 121), N'-') + N'|' + " +
                    SqlServerPart("CustomData");
  text.postgres = "concat(" + PostgresPart("State") + ", '|', " + PostgresPart("StateLog") +
                  ", '|', StartDate, '|', " + PostgresPart("CustomData") + ")";
  return {"Tasks", dialect == Dialect::kSqlServer ? kSqlServerTasks : "Tasks", kCondition, text};
}
