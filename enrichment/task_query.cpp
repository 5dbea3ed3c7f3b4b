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
// run together into the same text, and a null told from the empty text.
std::string PostgresPart(const std::string& column) {
  return "length(" + column + ") || ':' || " + column;
}
std::string SqlServer2008Part(const std::string& column) {
  return "isnull(convert(nvarchar(20), datalength(" + column + ")) + N':' + cast(" + column +
         " as nvarchar(max)), N'-')";
}

// The start as text, whatever its type: a date-time, a date, a time alone,
// one with its offset, or text (style 121 keeps every digit it holds).
const char kSqlServerStart[] = "convert(nvarchar(40), StartDate, 121)";

}  // namespace

std::string TaskQuery(Dialect dialect) {
  if (dialect == Dialect::kSqlServer)
    return std::string("select  * from ") + kSqlServerTasks + " where  " + kCondition;
  return kTaskQuery;
}

// On SQL Server concat reads a null as empty and costs the server less than
// the same built with isnull, which only 2008 needs. CustomData is read
// through a cast, which an ntext column needs.
FollowedTable WaitingCallRows(Dialect dialect) {
  HashedText text;
  text.sql_server =
      "concat(datalength(State), N':', State, N'|', datalength(StateLog), N':', StateLog, "
      "N'|', " +
      std::string(kSqlServerStart) +
      ", N'|', datalength(CustomData), N':', cast(CustomData as nvarchar(max)))";
  text.sql_server_2008 = SqlServer2008Part("State") + " + N'|' + " + SqlServer2008Part("StateLog") +
                         " + N'|' + isnull(" + kSqlServerStart + ", N'-') + N'|' + " +
                         SqlServer2008Part("CustomData");
  text.postgres = "concat(" + PostgresPart("State") + ", '|', " + PostgresPart("StateLog") +
                  ", '|', StartDate, '|', " + PostgresPart("CustomData") + ")";
  return {"Tasks", dialect == Dialect::kSqlServer ? kSqlServerTasks : "Tasks", kCondition, text};
}
