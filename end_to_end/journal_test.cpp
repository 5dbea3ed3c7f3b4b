// The installed service, started without --verbose, on a database whose
// login is refused: its journal holds one error line saying so, not one a
// tick, and one line more when the login works again.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "testing/call_data.h"
#include "testing/process.h"
#include "testing/settings_file.h"
#include "testing/silent_proxy.h"
#include "testing/temp_dir.h"
#include "testing/test_database.h"

namespace {

using std::chrono::seconds;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of `text` that are not the story's information (<6>): the
// failures, which an administrator filters the journal for.
std::vector<std::string> Failures(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(text))
    if (line.rfind("<6>", 0) != 0) lines.push_back(line);
  return lines;
}

// The story's information lines of `text`, without their priority.
std::vector<std::string> Information(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(text))
    if (line.rfind("<6>mutfaknotgonder: ", 0) == 0) lines.push_back(line.substr(20));
  return lines;
}

TEST(JournalTest, ARefusedLoginIsOneErrorLineAndItsRepairOneMore) {
  if (!OutsideSqlServer().empty()) GTEST_SKIP() << "changes a login of the test server";
  TestDatabase db(Engine::kSqlServer);
  if (!db.unavailable().empty()) GTEST_SKIP() << db.unavailable();
  ASSERT_TRUE(db.ok()) << db.error();
  db.AddEntity(1, Value("Ayşe"), Value("5551234"));
  db.AddTask(1, Value(""), Value(Call("5551234")));
  std::random_device random;
  const std::string login = "pos" + std::to_string(random() % 1000000000);
  db.Exec("CREATE LOGIN " + login + " WITH PASSWORD = 'Changed_Pass_7'");
  db.Exec("ALTER SERVER ROLE sysadmin ADD MEMBER " + login);

  TempDir dir;
  const std::string settings = dir.File("settings.xml"), journal = dir.File("journal");
  WriteSettingsFile(
      settings,
      "Data Source=127.0.0.1," + ConnectionStringValue(db.connection_string(), "Port") +
          ";Initial Catalog=" + ConnectionStringValue(db.connection_string(), "Database") +
          ";User ID=" + login + ";Password=Settings_Pass_7");
  std::ofstream(journal).close();
  struct stat st;
  ASSERT_EQ(stat(journal.c_str(), &st), 0);
  setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(),
         1);
  Process agent(AGENT_BINARY, {"--settings", settings, "--odbc-driver", "FreeTDS"}, journal);
  unsetenv("JOURNAL_STREAM");

  std::this_thread::sleep_for(seconds(25));  // the start's attempt and two ticks'
  std::vector<std::string> said = Failures(ReadFile(journal));
  ASSERT_EQ(said.size(), 1u) << ReadFile(journal);
  EXPECT_EQ(said[0].rfind("<3>mutfaknotgonder: cannot connect: the server refused the login", 0),
            0u)
      << said[0];
  EXPECT_EQ(ReadFile(journal).find("Settings_Pass_7"), std::string::npos);
  std::vector<std::string> story = Information(ReadFile(journal));
  ASSERT_EQ(story.size(), 1u) << ReadFile(journal);
  EXPECT_EQ(story[0].rfind("started in server mode, database ", 0), 0u) << story[0];

  db.Exec("ALTER LOGIN " + login + " WITH PASSWORD = 'Settings_Pass_7'");
  // A refused login is tried again 10 s after the first, then 20 s later.
  for (int wait = 0; wait < 150 && db.Task(1) != "Ayşe|5551234|14:35:12"; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(db.Task(1), "Ayşe|5551234|14:35:12");
  agent.Signal(SIGTERM);
  int code = -1;
  EXPECT_TRUE(agent.Wait(std::chrono::milliseconds(20000), &code));
  EXPECT_EQ(Failures(ReadFile(journal)).size(), 1u) << ReadFile(journal);
  story = Information(ReadFile(journal));
  ASSERT_EQ(story.size(), 3u) << ReadFile(journal);
  EXPECT_EQ(story[1], "this agent works on this database; others wait");
  EXPECT_EQ(story[2].rfind("connected again after ", 0), 0u) << story[2];
  EXPECT_NE(story[2].find(" failed attempts"), std::string::npos) << story[2];
  // The server may still be ending the agent's session; a login left on the
  // throw-away server harms nothing.
  (void)db.admin().Execute("DROP LOGIN " + login);
}

// The service, started without --verbose, on a link that breaks under every
// task query: at each tick it connects again and loses the link before the
// cycle ends. Its journal holds one warning for that, not two lines a tick.
TEST(JournalTest, ALinkLostAtEveryTickIsOneLine) {
  TestDatabase db(Engine::kSqlServer);
  if (!db.unavailable().empty()) GTEST_SKIP() << db.unavailable();
  ASSERT_TRUE(db.ok()) << db.error();
  db.AddEntity(1, Value("Ayşe"), Value("5551234"));
  db.AddTask(1, Value(""), Value(Call("5551234")));
  const std::string odbc = db.connection_string();
  SilentProxy proxy(std::stoi(ConnectionStringValue(odbc, "Port")));
  proxy.CutWhenSent("Zorvik");

  TempDir dir;
  const std::string settings = dir.File("settings.xml"), journal = dir.File("journal");
  const size_t port = odbc.find(";Port="), end = odbc.find(';', port + 1);
  // Only the login is encrypted, so that the proxy sees the statements.
  WriteSettingsFile(settings, odbc.substr(0, port) + ";Port=" + std::to_string(proxy.port()) +
                                  odbc.substr(end) + ";Encryption=off");
  std::ofstream(journal).close();
  struct stat st;
  ASSERT_EQ(stat(journal.c_str(), &st), 0);
  setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(),
         1);
  Process agent(AGENT_BINARY, {"--settings", settings, "--odbc-driver", "FreeTDS"}, journal);
  unsetenv("JOURNAL_STREAM");

  std::this_thread::sleep_for(seconds(65));
  agent.Signal(SIGTERM);
  int code = -1;
  EXPECT_TRUE(agent.Wait(std::chrono::milliseconds(20000), &code));
  const std::vector<std::string> said = Failures(ReadFile(journal));
  ASSERT_EQ(said.size(), 1u) << ReadFile(journal);
  EXPECT_EQ(said[0].rfind("<4>mutfaknotgonder: connection lost: ", 0), 0u) << said[0];
  EXPECT_EQ(db.Task(1), "|<null>|<null>");  // no cycle ever ended
}

}  // namespace
