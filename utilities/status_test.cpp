#include "utilities/status.h"

#include <gtest/gtest.h>

namespace {

using Kind = Status::Kind;

// A refusal is named once, from what ODBC answered; its words stay its own.
TEST(StatusTest, NamesADriversOrServersRefusalOnce) {
  struct Case {
    const char* sqlstate;
    int native;
    const char* message;
    Kind kind;
  } cases[] = {
      {"28000", 18456, "Login failed for user 'pos'.", Kind::kLoginRefused},
      {"42000", 18456, "[FreeTDS][SQL Server]Login failed", Kind::kLoginRefused},
      {"IM002", 0, "Data source name not found", Kind::kDriverNotLoaded},
      {"01000", 0, "[unixODBC][Driver Manager]Can't open lib 'X' : file not found",
       Kind::kDriverNotLoaded},
      {"IM004", 0, "Driver's SQLAllocHandle on SQL_HANDLE_ENV failed", Kind::kDriverUnusable},
      {"01000", 0, "[unixODBC][Driver Manager]Driver does not support this function",
       Kind::kDriverUnusable},
      {"01000", 0, "[FreeTDS][SQL Server]Changed database context", Kind::kDatabase},
      {"08001", 0, "Unable to connect to data source", Kind::kLinkNotSetUp},
      {"08S01", 0, "Communication link failure", Kind::kLinkFailed},
      {"08003", 0, "connection not open", Kind::kLinkLost},
      {"HYT01", 0, "Connection timeout expired", Kind::kLinkLost},
      {"HYT00", 0, "Timeout expired", Kind::kBoundPassed},
      {"42000", 1222, "Lock request time out period exceeded.", Kind::kLockTimeout},
      {"55P03", 0, "canceling statement due to lock timeout", Kind::kLockTimeout},
      {"HY000", 5, "database is locked", Kind::kLockTimeout},
      {"40001", 1205, "chosen as the deadlock victim", Kind::kDeadlock},
      {"57014", 0, "canceling statement due to user request", Kind::kCancelled},
      {"22001", 8152, "String or binary data would be truncated.", Kind::kValueRefused},
      {"23000", 2627, "Violation of PRIMARY KEY constraint", Kind::kValueRefused},
      {"42S02", 208, "Invalid object name 'NoSuchTable'.", Kind::kDatabase},
      {"42000", 229,
       "The SELECT permission was denied on the object 'Entities', database 'pos', schema 'dbo'.",
       Kind::kPermissionDenied},
      {"42000", 230,
       "The SELECT permission was denied on the column 'Name' of the object 'Entities'",
       Kind::kPermissionDenied},
      {"42000", 262, "CREATE TABLE permission denied in database 'pos'.", Kind::kPermissionDenied},
      {"42000", 297, "The user does not have permission to perform this action.",
       Kind::kPermissionDenied},
      {"42000", 300, "VIEW SERVER STATE permission was denied on object 'server'",
       Kind::kPermissionDenied},
      {"42501", 1, "ERROR: permission denied for table entities", Kind::kPermissionDenied},
      // A server of SQL Server's dialect built on PostgreSQL.
      {"42000", 33557097, "[FreeTDS][SQL Server]permission denied for table entities",
       Kind::kPermissionDenied},
      {"42000", 156, "Incorrect syntax near the keyword 'from'.", Kind::kDatabase},
  };
  for (const Case& c : cases) {
    const Status s = Status::Database("op", c.sqlstate, c.message, c.native);
    EXPECT_EQ(s.kind(), c.kind) << c.sqlstate << " " << c.message;
    EXPECT_TRUE(s.IsDatabase()) << c.sqlstate;
    EXPECT_EQ(s.message(), c.message);
    EXPECT_EQ(s.Saying("other words").kind(), c.kind) << c.sqlstate;
  }
}

TEST(StatusTest, TheAgentsOwnFailuresAreNoRefusalOfTheDatabase) {
  for (const Status& s :
       {Status::Usage("op", "no"), Status::Conflict("op", "changed"), Status::TooLarge("op", "big"),
        Status::File("op", "No such file", 2, true)}) {
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.IsDatabase()) << s.ToString();
    EXPECT_FALSE(s.IsConnectionLost()) << s.ToString();
  }
  EXPECT_TRUE(Status::File("op", "No such file", 2, true).IsFileMissing());
  EXPECT_EQ(Status::File("op", "Permission denied", 13).kind(), Kind::kFile);
}

}  // namespace
