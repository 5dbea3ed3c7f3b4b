// The connection strings a POS settings file holds, each through the real
// translator and FreeTDS to a SQL Server-compatible server: each completes a
// call, or fails with one line that names the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

#include "agent/mutfaknotgonder.h"
#include "database/recordset.h"
#include "testing/call_data.h"
#include "testing/private_server.h"
#include "testing/process.h"
#include "testing/settings_file.h"
#include "testing/silent_proxy.h"
#include "testing/test_database.h"
#include "utilities/outside_text.h"

namespace {

class PosConnectionStringTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!OutsideSqlServer().empty())
      GTEST_SKIP() << "uses the SQL Server-compatible server's own login";
    db_ = std::make_unique<TestDatabase>(Engine::kSqlServer);
    if (!db_->unavailable().empty()) GTEST_SKIP() << db_->unavailable();
    ASSERT_TRUE(db_->ok()) << db_->error();
    port_ = ConnectionStringValue(db_->connection_string(), "Port");
    database_ = ConnectionStringValue(db_->connection_string(), "Database");
  }

  // A login of its own with `password`, allowed everything.
  std::string AddLogin(const std::string& password) {
    std::random_device random;
    const std::string name = "pos" + std::to_string(random() % 1000000000);
    std::string quoted;
    for (char c : password) quoted += c == '\'' ? "''" : std::string(1, c);
    db_->Exec("CREATE LOGIN " + name + " WITH PASSWORD = N'" + quoted + "'");
    db_->Exec("ALTER SERVER ROLE sysadmin ADD MEMBER " + name);
    return name;
  }

  // Runs the agent once on a settings file holding `connection_string`,
  // written in `encoding`; the empty text when it completed the call, else
  // why not.
  std::string CompleteACall(const std::string& connection_string,
                            const std::string& encoding = "utf-8") {
    db_->Clear();
    db_->AddEntity(1, Value("Ayşe"), Value("5551234"));
    db_->AddTask(1, Value(""), Value(Call("5551234")));
    Options options;
    options.settings_path = dir_.File("settings.txt");
    options.odbc_driver = "FreeTDS";
    WriteSettingsFile(options.settings_path, connection_string, encoding);
    Mutfaknotgonder agent(options);
    agent.Load();
    std::string why;
    if (!agent.module().DbConnection.IsOpen()) {
      why = Unmarked(agent.connect_status().Reason());
    } else {
      const CycleResult cycle = agent.Timer1Tick().cycle;
      if (!cycle.Complete()) why = "cycle: " + Unmarked(cycle.first_failure.ToString());
    }
    agent.Unload();
    if (why.empty() && db_->Task(1) != "Ayşe|5551234|14:35:12") why = "row: " + db_->Task(1);
    return why;
  }

  TempDir dir_;
  std::unique_ptr<TestDatabase> db_;
  std::string port_, database_;
};

TEST_F(PosConnectionStringTest, UsualFormsConnectAndCompleteACall) {
  const std::string at = "127.0.0.1," + port_;
  const std::string login = ";User ID=tds_admin;Password=Tds_Admin_2026";
  const std::string catalog = ";Initial Catalog=" + database_;
  const std::string forms[] = {
      "Data Source=" + at + catalog + login,
      "Server=" + at + ";Database=" + database_ + ";UID=tds_admin;PWD=Tds_Admin_2026",
      "Address=tcp:" + at + catalog + ";User=tds_admin;Password=Tds_Admin_2026",
      "Addr=" + at + catalog + login,
      "Network Address=" + at + catalog + login,
      "Data Source=tcp:" + at + catalog + login,
      "Data Source=localhost," + port_ + catalog + login,
      "Provider=SQLOLEDB.1;Persist Security Info=True" + login + catalog + ";Data Source=" + at,
      "Provider=SQLNCLI11;Persist Security Info=False;Data Source=" + at + catalog + login,
      "Provider=MSOLEDBSQL;Data Source=" + at + catalog + login,
      "Data Source=" + at + catalog + login + ";Encrypt=False",
      "Data Source=" + at + catalog + login + ";Encrypt=no;TrustServerCertificate=True",
      "Data Source=" + at + catalog + login + ";Encrypt=Optional",
      "Data Source=" + at + catalog + login +
          ";Connect Timeout=5;Application Name=POS Agent;Workstation ID=TILL-1;Pooling=False;"
          "MultipleActiveResultSets=True",
  };
  for (const std::string& form : forms) EXPECT_EQ(CompleteACall(form), "") << form;
}

TEST_F(PosConnectionStringTest, PasswordsThatNeedQuoting) {
  struct Case {
    const char* password;
    const char* quoted;  // as the settings file holds it
  } cases[] = {
      {"p;a's&1", "\"p;a's&1\""},
      {"pa}s'&2", "'pa}s''&2'"},
      {"p\"a;3", "'p\"a;3'"},
  };
  for (const Case& c : cases) {
    const std::string login = AddLogin(c.password);
    const std::string form = "Data Source=127.0.0.1," + port_ + ";Initial Catalog=" + database_ +
                             ";User ID=" + login + ";Password=" + c.quoted;
    EXPECT_EQ(CompleteACall(form), "") << form;
  }
}

// The POS writes its file in the code page it declares, as its XML reader
// reads it: a Turkish password logs in, and the names the server is told
// keep their letters.
TEST_F(PosConnectionStringTest, FilesInTheirDeclaredCodePageConnect) {
  const std::string login = AddLogin("Şifre_İçı2026ğ");
  // The same letters in windows-1254 and ISO-8859-9: "Şifre_İçı2026ğ",
  // "Çağrı" and "KASA-İ".
  const std::string password = "\xDE\x69\x66re_\xDD\xE7\xFD\x32\x30\x32\x36\xF0";
  const std::string form = "Data Source=127.0.0.1," + port_ + ";Initial Catalog=" + database_ +
                           ";User ID=" + login + ";Password=" + password +
                           ";Application Name=\xC7\x61\xF0r\xFD;Workstation ID=KASA-\xDD";
  for (const char* encoding : {"windows-1254", "ISO-8859-9"}) {
    EXPECT_EQ(CompleteACall(form, encoding), "") << encoding;
    Options options;
    options.settings_path = dir_.File("settings.txt");
    options.odbc_driver = "FreeTDS";
    Mutfaknotgonder agent(options);
    agent.Load();
    ASSERT_TRUE(agent.module().DbConnection.IsOpen()) << agent.connect_status().ToString();
    std::vector<int16_t> types;
    std::string names;
    EXPECT_TRUE(ForEachRow(agent.module().DbConnection, "select app_name(), host_name()", &types,
                           [&](const std::vector<Value>& row) {
                             names = row[0].text() + "|" + row[1].text();
                           })
                    .ok());
    agent.Unload();
    // The test server keeps an application name in ASCII, each byte beyond
    // it written as \xNN: those of "Çağrı" in UTF-8 show it arrived whole.
    EXPECT_TRUE(names == "Çağrı|KASA-İ" || names == "\\xc3\\x87a\\xc4\\x9fr\\xc4\\xb1|KASA-İ")
        << encoding << ": " << names;
  }
}

// What the agent cannot read as the POS does is sent nowhere: one line
// says why, and nothing reaches the server.
TEST_F(PosConnectionStringTest, FilesThatDoNotDecodeSendNothing) {
  SilentProxy proxy(std::stoi(port_));
  const std::string form = "Data Source=127.0.0.1," + std::to_string(proxy.port()) +
                           ";Initial Catalog=" + database_ +
                           ";User ID=tds_admin;Password=Tds_Admin_2026;Workstation ID=KASA-\xDD";
  struct Case {
    const char* encoding;
    const char* reason;
  } cases[] = {
      {"utf-8", "its line 4 holds bytes that are not UTF-8"},
      {"koi8-r", "names the encoding \"koi8-r\", which the agent does not read"},
  };
  for (const Case& c : cases) {
    const std::string why = CompleteACall(form, c.encoding);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    EXPECT_EQ(why.find("Tds_Admin_2026"), std::string::npos) << why;
  }
  EXPECT_EQ(proxy.ClientBytes(), "");
  // The same file in its own code page goes through the same proxy.
  EXPECT_EQ(CompleteACall(form, "windows-1254"), "");
  EXPECT_NE(proxy.ClientBytes(), "");
}

TEST_F(PosConnectionStringTest, FormsThatCannotConnectSayWhy) {
  const std::string at = "127.0.0.1," + port_;
  const std::string rest = ";Initial Catalog=" + database_ + ";User ID=tds_admin;Password=";
  const std::string hard = AddLogin("p;a}s'&4");
  struct Case {
    std::string form;
    const char* reason;  // in the one line that tells why
  } cases[] = {
      {"Data Source=" + at + rest + "wrong", "Login failed"},
      {"Data Source=" + at + ";Integrated Security=SSPI" + rest, "Kerberos"},
      {"Data Source=" + at + rest + "Tds_Admin_2026;Encrypt=True", "encryption"},
      {"Data Source=" + at + rest + "Tds_Admin_2026;Encrypt=Mandatory", "encryption"},
      {"Data Source=" + at + rest + "Tds_Admin_2026;Encrypt=Strict", "encryption"},
      {"Data Source=np:\\\\127.0.0.1\\pipe\\sql\\query" + rest + "Tds_Admin_2026", "named pipes"},
      {"Data Source=lpc:TILL1" + rest + "Tds_Admin_2026", "shared memory"},
      {"Data Source=(localdb)\\MSSQLLocalDB" + rest + "Tds_Admin_2026", "LocalDB"},
      {"Data Source=127.0.0.1,port" + rest + "Tds_Admin_2026", "port number"},
  };
  for (const Case& c : cases) {
    const std::string why = CompleteACall(c.form);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.form << ": " << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    EXPECT_EQ(why.find("Tds_Admin_2026"), std::string::npos) << why;
  }
  // FreeTDS ends a braced value at its first "};": such a value is refused,
  // by its key, before anything is sent.
  const std::string form = "Data Source=" + at + ";Initial Catalog=" + database_ +
                           ";User ID=" + hard + ";Password=\"p;a}s'&4\"";
  const std::string why = CompleteACall(form);
  EXPECT_NE(why.find("the value of Password holds '}'"), std::string::npos) << why;
  EXPECT_EQ(why.find("p;a}s"), std::string::npos) << why;
}

// A driver that is not there is said to be missing, with the ones that
// are; the link, which it never reached, is not blamed.
TEST(DriverNotThereTest, TheLineNamesTheMissingDriverAndTheInstalledOnes) {
  struct Case {
    const char* registered;  // odbcinst.ini's sections
    const char* driver;      // --odbc-driver
    const char* reason;
  } cases[] = {
      {"", "FreeTDS",
       "the ODBC driver FreeTDS is not installed on this machine; no other ODBC driver for SQL "
       "Server is installed"},
      {"[FreeTDS]\nDriver=/nonexistent/libtdsodbc.so\n", "FreeTDS",
       "the ODBC driver FreeTDS is registered, but its library cannot be loaded: install it "
       "again; no other ODBC driver for SQL Server is installed"},
      {"[FreeTDS]\nDriver=libtdsodbc.so\n[SQLite3]\nDriver=libsqlite3odbc.so\n",
       "ODBC Driver 18 for SQL Server",
       "the ODBC driver ODBC Driver 18 for SQL Server is not installed on this machine; "
       "installed for SQL Server: FreeTDS (--odbc-driver names the one to use)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::ofstream(dir.File("odbcinst.ini")) << c.registered;
    WriteSettingsFile(dir.File("settings.txt"),
                      "Data Source=127.0.0.1,1;User ID=sa;Password=Qx7_Secret");
    setenv("ODBCSYSINI", dir.path().c_str(), 1);
    Process agent(AGENT_BINARY,
                  {"--once", "--settings", dir.File("settings.txt"), "--odbc-driver", c.driver},
                  dir.File("stderr"));
    unsetenv("ODBCSYSINI");
    int code = -1;
    ASSERT_TRUE(agent.Wait(std::chrono::milliseconds(60000), &code));
    EXPECT_EQ(code, 1);
    const std::string errors = ReadFile(dir.File("stderr"));
    EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
    EXPECT_EQ(errors.find("encryption"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Secret"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

// Forms that name no port reach SQL Server's default one, 1433.
TEST(PosConnectionStringDefaultPortTest, ThisMachineAndNoPortReachPort1433) {
  if (!LoopbackPortFree(1433)) GTEST_SKIP() << "port 1433 is taken on this machine";
  PrivateServer server(Engine::kSqlServer, 1433);
  if (!server.unavailable().empty()) GTEST_SKIP() << server.unavailable();
  ASSERT_TRUE(server.ok()) << server.error();
  TestDatabase db(Engine::kSqlServer, server.connection_string());
  ASSERT_TRUE(db.ok()) << db.error();
  const std::string database = db.connection_string().substr(db.connection_string().rfind('=') + 1);
  for (const char* source : {"(local)", ".", "localhost", "127.0.0.1", "tcp:127.0.0.1"}) {
    db.Clear();
    db.AddEntity(1, Value("Ayşe"), Value("5551234"));
    db.AddTask(1, Value(""), Value(Call("5551234")));
    TempDir dir;
    Options options;
    options.settings_path = dir.File("settings.txt");
    options.odbc_driver = "FreeTDS";
    WriteSettingsFile(options.settings_path, std::string("Provider=SQLOLEDB.1;Data Source=") +
                                                 source + ";Initial Catalog=" + database +
                                                 ";User ID=tds_admin;Password=Tds_Admin_2026");
    Mutfaknotgonder agent(options);
    agent.Load();
    ASSERT_TRUE(agent.module().DbConnection.IsOpen())
        << source << ": " << agent.connect_status().ToString();
    EXPECT_TRUE(agent.Timer1Tick().cycle.Complete()) << source;
    agent.Unload();
    EXPECT_EQ(db.Task(1), "Ayşe|5551234|14:35:12") << source;
  }
}

}  // namespace
