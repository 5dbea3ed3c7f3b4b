/*
 * Checks how the module chooses its mode, writes its connection strings, picks a driver and
 * reports failures. The mode, string and refusal tests need no server, while the connecting ones
 * use a SQLite fixture, a closed port or the run's SQL Server-compatible server, and those that
 * need that server are skipped without it. Tests that connect follow the order the module asks
 * for: options and settings text first, then ChooseMode, then ConnectDatabase.
 */
#include "link/baglanmodul.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "link/host_name.h"
#include "testing/sqlite_database.h"
#include "testing/test_database.h"
#include "utilities/ascii.h"
#include "utilities/outside_text.h"

namespace {

TEST(ModeChoiceTest, ServerModeNeedsThreeCharacters) {
  // The two Turkish letters take four bytes in UTF-8, so a count of bytes would wrongly put that
  // case in server mode.
  struct Case {
    const char* settings;
    int remote_mode;
    const char* server_connection_string;
  } cases[] = {
      {"", 0, ""},   {"a", 0, ""},      {"ab", 0, ""},
      {"ğü", 0, ""}, {"abc", 1, "abc"}, {"Data Source=srv", 1, "Data Source=srv"},
  };
  for (const Case& c : cases) {
    baglanmodul::Module m;
    // Shows that ChooseMode replaces what an earlier choice left: local mode must clear it, not
    // just ignore it.
    m.ServerConnectionString = "stale";
    m.SettingsConnectionText = c.settings;
    m.ChooseMode();
    EXPECT_EQ(m.RemoteMode, c.remote_mode) << c.settings;
    EXPECT_EQ(m.ServerConnectionString, c.server_connection_string) << c.settings;
  }
  baglanmodul::Module m;
  m.SettingsConnectionText = "abc";
  m.ChooseMode();
  EXPECT_EQ(m.ModeConnectionString(), "Provider=SQLOLEDB.1; abc");
}

TEST(ModeChoiceTest, LocalModeAttachesThePosDatabaseFile) {
  EXPECT_EQ(baglanmodul::LocalModeConnectionString("till1"),
            "Provider=SQLNCLI10.1;Integrated Security=SSPI;Persist Security Info=False;"
            "User ID=\";Initial Catalog=\";Data Source=till1;Initial File Name="
            "C:\\KeloPOS-Restaurant\\KeloData\\Kelo POS.mdf;Server SPN=");
  EXPECT_FALSE(baglanmodul::HostName().empty());
}

// When the POS's file is attached already under another name, SQL Server
// refuses a second attach; local mode then looks the file up and connects
// to its database by name. Only a refusal from a server that answered, and
// not of the login, leads there.
TEST(LocalModeTest, OnlyARefusalOfTheAttachIsLookedIntoFurther) {
  // Errors 1832 and 262 come from a server that let the login in, so the file is worth looking up.
  // The others stop at the login or before a server answers, and the usage error is no database
  // failure at all.
  const struct {
    Status failure;
    bool looked_into;
  } cases[] = {
      {Status::Database("connect", "42000", "Unable to attach database: file in use", 1832), true},
      {Status::Database("connect", "42000", "CREATE DATABASE permission denied", 262), true},
      {Status::Database("connect", "28000", "Login failed for user", 18456), false},
      {Status::Database("connect", "08001", "server not found"), false},
      {Status::Database("connect", "HYT00", "Login timeout expired"), false},
      {Status::Database("connect", "IM002", "Data source name not found"), false},
      {Status::Usage("translate", "no driver"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(baglanmodul::AttachMayBeRefused(c.failure), c.looked_into) << c.failure.ToString();
}

TEST(LocalModeTest, ByNameNamesTheDatabaseAndAttachesNothing) {
  // One driver of each family, since the translation writes the server, the file key and the
  // encryption differently for the two.
  for (const std::string driver : {"ODBC Driver 18 for SQL Server", "FreeTDS"}) {
    SCOPED_TRACE(driver);
    OdbcConnectionString by_name, plain;
    ASSERT_TRUE(TranslateConnectionString(
                    baglanmodul::LocalModeByNameConnectionString("till1", "Kelo \"POS\"; 2"),
                    driver, &by_name)
                    .ok());
    // Lower case, because the file key is spelled AttachDbFilename for FreeTDS and
    // AttachDbFileName for Microsoft's drivers.
    EXPECT_EQ(AsciiLower(by_name.text).find("attachdbfilename"), std::string::npos) << by_name.text;
    // The semicolon makes the translation put the name in braces, where its quotes need no
    // doubling, so the name appears unchanged.
    EXPECT_NE(by_name.text.find("Kelo \"POS\"; 2"), std::string::npos) << by_name.text;
    EXPECT_NE(by_name.text.find("Trusted_Connection=Yes"), std::string::npos) << by_name.text;
    ASSERT_TRUE(TranslateConnectionString(baglanmodul::LocalModeByNameConnectionString("till1", ""),
                                          driver, &plain)
                    .ok());
    // An Initial File Name would make the Microsoft translation add the path as Database; the
    // by-name string has none, so the login's default applies.
    EXPECT_EQ(plain.text.find("Database="), std::string::npos) << plain.text;
  }
}

// The look-up runs on the SQL Server-compatible server; it finds nothing
// there, which has no attached files.
TEST(LocalModeTest, TheAttachedFileLookUpRunsOnSqlServer) {
  TestDatabase fixture(Engine::kSqlServer);
  // An absent server skips the test, while one that is there but could not be prepared fails it on
  // the next line.
  if (!fixture.unavailable().empty()) GTEST_SKIP() << fixture.unavailable();
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  EXPECT_EQ(fixture.Rows(baglanmodul::kAttachedFileQuery, {Value(baglanmodul::kLocalDatabaseFile)}),
            std::vector<std::string>{});
}

TEST(ConnectDatabaseTest, OpensTheDatabaseTheSettingsName) {
  SqliteDatabase fixture;
  baglanmodul::Module m;
  m.SettingsConnectionText = fixture.connection_string();
  m.ChooseMode();
  Status s = m.ConnectDatabase();
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_TRUE(m.DbConnection.IsOpen());
  // The dialect proves that the settings' database was opened: local mode would have gone to a SQL
  // Server.
  EXPECT_EQ(m.DbConnection.dialect(), Dialect::kSqlite);
  m.DbConnection.Close();
  EXPECT_FALSE(m.DbConnection.IsOpen());
}

// Connection attempts that must fail quickly, leave the connection closed
// and never show the password.
TEST(ConnectDatabaseTest, UnreachableServersFailPromptly) {
  struct Case {
    const char* what;
    std::string settings;
  } cases[] = {
      {"closed loopback port", "Data Source=127.0.0.1,1;User ID=sa;Password=Secr3t!;"},
      {"local mode without SQL Server", ""},
  };
  for (const Case& c : cases) {
    baglanmodul::Module m;
    // Naming the driver leaves a list of one, so there is no second try to lengthen the wait, and
    // the result does not hang on what is installed.
    m.options.odbc_driver = "FreeTDS";
    m.SettingsConnectionText = c.settings;
    m.ChooseMode();
    const auto start = std::chrono::steady_clock::now();
    Status s = m.ConnectDatabase();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_FALSE(s.ok()) << c.what;
    EXPECT_FALSE(m.DbConnection.IsOpen()) << c.what;
    // Neither case sets a timeout, so a login is bounded by the default 15 s, which leaves five
    // for the rest.
    EXPECT_LT(seconds, 20) << c.what;  // the login timeout bounds it
    EXPECT_EQ(s.ToString().find("Secr3t!"), std::string::npos) << c.what;
    EXPECT_EQ(m.attempt.display_connection_string.find("Secr3t!"), std::string::npos) << c.what;
  }
}

// Server mode on the run's SQL Server-compatible server, choosing among
// `installed` drivers, with `password`.
struct DriverRun {
  Status status;
  std::string choice;
};
// Needs a server string that holds ;Port=, so callers must first make sure that SharedServer is
// not empty.
DriverRun ConnectChoosing(const std::vector<std::string>& installed, const std::string& password) {
  const std::string server = SharedServer(Engine::kSqlServer);
  const size_t at = server.find(";Port=") + 6;
  baglanmodul::Module m;
  m.options.installed_drivers = installed;
  m.SettingsConnectionText = "Data Source=127.0.0.1," +
                             server.substr(at, server.find(';', at) - at) +
                             ";User ID=tds_admin;Password=" + password;
  m.ChooseMode();
  // Braced initialisers run from left to right, so driver_choice is read after ConnectDatabase has
  // set it.
  DriverRun run{m.ConnectDatabase(), m.attempt.driver_choice};
  m.DbConnection.Close();
  return run;
}

TEST(ConnectDatabaseTest, ADriverThatCannotSetUpTheLinkGivesWayToTheNextOnce) {
  if (SharedServer(Engine::kSqlServer).empty()) GTEST_SKIP() << "no SQL Server-compatible server";
  // The user name that ConnectChoosing writes belongs to the run's own server; another server
  // would refuse it.
  if (!OutsideSqlServer().empty())
    GTEST_SKIP() << "uses the SQL Server-compatible server's own login";
  // Listed first, but not installed here: it cannot even be loaded.
  const std::vector<std::string> installed = {"ODBC Driver 11 for SQL Server", "FreeTDS"};
  const DriverRun works = ConnectChoosing(installed, "Tds_Admin_2026");
  EXPECT_TRUE(works.status.ok()) << works.status.ToString();
  // A match at position 0 means the text starts so; the failure's reason after it depends on the
  // driver manager and is left open.
  EXPECT_EQ(
      Unmarked(works.choice).rfind("FreeTDS, since ODBC Driver 11 for SQL Server could not", 0), 0u)
      << works.choice;
  // A refused login is never tried again with another driver: that one,
  // not installed, would have failed to load, not to log in.
  const DriverRun refused = ConnectChoosing({"SQL Server Native Client 11.0", "FreeTDS"}, "wrong");
  EXPECT_FALSE(refused.status.ok());
  EXPECT_NE(refused.status.message().find("Login failed"), std::string::npos)
      << refused.status.ToString();
  // FreeTDS is chosen although it is listed second: the order of preference is the module's, not
  // that of the installed list.
  EXPECT_EQ(Unmarked(refused.choice), "FreeTDS, the first installed of the usual drivers");
}

TEST(ConnectDatabaseTest, MalformedSettingsFailWithAReason) {
  baglanmodul::Module m;
  // The quote is never closed, so the password lies inside the data source's value. Parsing comes
  // before the check for a driver, so the outcome is the same on a machine without one.
  m.SettingsConnectionText = "Data Source=\"unterminated;Password=Secr3t!";
  m.ChooseMode();
  Status s = m.ConnectDatabase();
  EXPECT_EQ(s.kind(), Status::Kind::kUsage);
  // No masking is tried on a string that did not translate; a fixed text is shown for it.
  EXPECT_EQ(m.attempt.display_connection_string.find("Secr3t!"), std::string::npos);
}

}  // namespace
