// Settings strings holding a password in the many ways a person may write
// one, run through the whole agent: no piece of the password reaches
// standard error, the log file or what the service manager is told.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "testing/notify_socket.h"
#include "testing/process.h"
#include "testing/settings_file.h"
#include "testing/temp_dir.h"
#include "testing/test_database.h"

namespace {

using std::chrono::milliseconds;

class PasswordMaker {
 public:
  explicit PasswordMaker(unsigned seed) : random_(seed) {}

  // A password of random pieces joined by the characters that quoting and
  // separating use; `pieces` gets the pieces, which no output may show.
  std::string Password(std::vector<std::string>* pieces) {
    static const char* const kJoiners[] = {";",  "\"",   "'",  "{",  "}",  "=",  " ",
                                           "}}", "\"\"", "''", ";;", "};", "==", "\t"};
    std::string password;
    const int count = 1 + Pick(3);
    for (int i = 0; i < count; ++i) {
      if (i > 0) password += kJoiners[Pick(std::size(kJoiners))];
      pieces->push_back(Piece());
      password += pieces->back();
    }
    return password;
  }

  // `password` as the value of a password key, in one of the ways it may be written.
  std::string Pair(const std::string& password) {
    static const std::string kKeys[] = {"Password",
                                        "PWD",
                                        "pwd",
                                        "PASSWORD",
                                        " Password ",
                                        "password  ",
                                        "  PwD",
                                        "Pass Word",
                                        "Password" + std::string(100, ' '),
                                        std::string(90, ' ') + "PWD\t\t"};
    std::string value;
    switch (Pick(6)) {
      case 0:  // as it stands
        value = password;
        break;
      case 1:
      case 2: {  // quoted, the quote doubled inside
        const char quote = Pick(2) ? '"' : '\'';
        value = quote + Doubled(password, quote) + quote;
        break;
      }
      case 3:  // braced, '}' doubled
        value = "{" + Doubled(password, '}') + "}";
        break;
      case 4:  // a quote never closed
        value = "\"" + password;
        break;
      default:  // a brace never closed
        value = "{" + password;
    }
    return kKeys[Pick(std::size(kKeys))] + "=" + (Pick(2) ? " " : "") + value;
  }

  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

 private:
  // Letters and digits that no line of the agent holds by chance.
  std::string Piece() {
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz23456789";
    std::string piece = "Q";
    for (int i = 0; i < 7; ++i) piece += kAlphabet[Pick(sizeof kAlphabet - 1)];
    return piece;
  }
  static std::string Doubled(const std::string& text, char c) {
    std::string out;
    for (char x : text) out += x == c ? std::string(2, c) : std::string(1, x);
    return out;
  }

  std::mt19937 random_;
};

// Where the agent is sent: a port nothing listens on, or the run's
// SQL Server-compatible server, which refuses the login. Never a server of
// the user's own, whose accounts wrong passwords could lock.
std::vector<std::string> DataSources() {
  // The last is no port: the string does not translate.
  std::vector<std::string> sources = {"127.0.0.1,1", "127.0.0.1,port"};
  if (!OutsideSqlServer().empty()) return sources;
  const std::string server = SharedServer(Engine::kSqlServer);
  const size_t at = server.find(";Port=");
  if (at != std::string::npos)
    sources.push_back("127.0.0.1," + server.substr(at + 6, server.find(';', at + 6) - at - 6));
  return sources;
}

// Runs the agent once, verbose, through FreeTDS, with settings naming
// `connection`; what it wrote, and its exit status in `code`.
std::string RunOnce(const TempDir& dir, const std::string& connection, int* code) {
  WriteSettingsFile(dir.File("settings.txt"), connection);
  Process agent(
      AGENT_BINARY,
      {"--once", "--verbose", "--settings", dir.File("settings.txt"), "--odbc-driver", "FreeTDS"},
      dir.File("stderr"));
  *code = -1;
  EXPECT_TRUE(agent.Wait(milliseconds(60000), code));
  return ReadFile(dir.File("stderr"));
}

TEST(PasswordSecrecyTest, NoPieceOfThePasswordReachesAnyOutput) {
  const unsigned seed = 20261213;
  SCOPED_TRACE("seed " + std::to_string(seed));
  PasswordMaker maker(seed);
  TempDir dir;
  const std::vector<std::string> sources = DataSources();
  for (int round = 0; round < 120; ++round) {
    std::vector<std::string> pieces;
    const std::string password = maker.Password(&pieces);
    std::vector<std::string> pairs = {"Data Source=" + sources[maker.Pick(sources.size())],
                                      "User ID=sa", "Initial Catalog=pos", maker.Pair(password)};
    // A second password key, or an ODBC string passed through as written.
    if (maker.Pick(4) == 0) pairs.push_back(maker.Pair(maker.Password(&pieces)));
    if (maker.Pick(4) == 0) {
      pairs[0] = "Driver={FreeTDS};Server=127.0.0.1;Port=1";
      pairs.push_back("TDS_Version=7.3");
    }
    std::shuffle(pairs.begin() + 1, pairs.end(), std::mt19937(round));
    std::string settings;
    for (const std::string& pair : pairs) settings += pair + (maker.Pick(3) ? ";" : ";;");
    if (maker.Pick(2)) settings.pop_back();
    WriteSettingsFile(dir.File("settings.txt"), settings);

    std::vector<std::string> args = {
        "--once", "--verbose", "--settings", dir.File("settings.txt"), "--odbc-driver", "FreeTDS"};
    const bool logged = maker.Pick(3) == 0;
    std::remove(dir.File("agent.log").c_str());
    if (logged) args.insert(args.end(), {"--log", dir.File("agent.log")});
    Process agent(AGENT_BINARY, args, dir.File("stderr"));
    int code = -1;
    ASSERT_TRUE(agent.Wait(milliseconds(60000), &code)) << settings;
    const std::string output =
        ReadFile(dir.File("stderr")) + (logged ? ReadFile(dir.File("agent.log")) : "");
    EXPECT_FALSE(output.empty()) << settings;
    for (const std::string& piece : pieces)
      ASSERT_EQ(output.find(piece), std::string::npos)
          << "round " << round << " showed " << piece << "\nsettings: " << settings << "\n"
          << output;
  }
}

// A password of a letter or two turns up in ordinary words by chance: the
// lines stay as they are, and no mask shows where it would stand.
TEST(PasswordSecrecyTest, AShortPasswordLeavesTheRestOfEveryLineAsItIs) {
  const std::vector<std::string> sources = DataSources();
  if (sources.size() < 3) GTEST_SKIP() << "no SQL Server-compatible server of the run's own";
  TempDir dir;
  const std::string source = sources.back();
  const std::string server = source.substr(0, source.find(','));
  struct Case {
    const char* user;
    const char* password;
  } cases[] = {{"sa", "sa"}, {"kasa", "1"}, {"u", "p"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " / " + c.password);
    int code = -1;
    const std::string output =
        RunOnce(dir,
                "Data Source=" + source + ";Initial Catalog=pos;User ID=" + c.user +
                    ";Password=" + c.password,
                &code);
    for (const std::string& intact : {std::string("as --odbc-driver says"), "Server=" + server,
                                      std::string("Database=pos"), "UID=" + std::string(c.user)})
      EXPECT_NE(output.find(intact), std::string::npos) << intact << "\n" << output;
    // Every mask is the password's value in the connection string shown.
    for (size_t at = output.find("***"); at != std::string::npos; at = output.find("***", at + 3))
      EXPECT_TRUE(at >= 4 && output.compare(at - 4, 7, "PWD=***") == 0) << output;
  }
}

// A password that is one of the agent's own words must not show itself
// through a mask over that word: the agent's words stay whole, and a
// driver's message holding it is withheld whole.
TEST(PasswordSecrecyTest, APasswordThatIsOneOfTheAgentsWordsLeavesThemWhole) {
  const std::vector<std::string> sources = DataSources();
  if (sources.size() < 3) GTEST_SKIP() << "no SQL Server-compatible server of the run's own";
  TempDir dir;
  for (const std::string password : {"password", "cannot", "Server"}) {
    SCOPED_TRACE(password);
    int code = -1;
    const std::string output =
        RunOnce(dir,
                "Data Source=" + sources.back() +
                    ";Initial Catalog=pos;User ID=tds_admin;Password=" + password,
                &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(output.find("cannot connect to "), std::string::npos) << output;
    EXPECT_NE(output.find("the server refused the login (its user or password)"), std::string::npos)
        << output;
    for (size_t at = output.find("***"); at != std::string::npos; at = output.find("***", at + 3))
      EXPECT_TRUE(at >= 4 && output.compare(at - 4, 7, "PWD=***") == 0) << output;
    // The driver's message names the server in its own words.
    if (password == "Server")
      EXPECT_NE(output.find("the driver's message is withheld: it contained the password"),
                std::string::npos)
          << output;
    else
      EXPECT_NE(output.find("[SQL Server]"), std::string::npos) << output;
  }
}

// What the service manager is told goes through the same scrubbing.
TEST(PasswordSecrecyTest, TheServiceManagerIsToldNoPassword) {
  TempDir dir;
  const std::string socket_path = dir.File("notify");
  NotifySocket manager(socket_path);
  ASSERT_TRUE(manager.ok());
  const std::string secret = "Qx7Secret\nSTATUS=forged";
  WriteSettingsFile(dir.File("settings.txt"),
                    "Data Source=127.0.0.1,1;User ID=sa;Password=\"" + secret + "\"");
  setenv("NOTIFY_SOCKET", socket_path.c_str(), 1);
  Process agent(AGENT_BINARY, {"--settings", dir.File("settings.txt"), "--odbc-driver", "FreeTDS"},
                dir.File("stderr"));
  unsetenv("NOTIFY_SOCKET");
  const std::vector<std::string> told = manager.ReadUntil("STATUS=", milliseconds(30000));
  const std::string status =
      !told.empty() && told.back().rfind("STATUS=", 0) == 0 ? told.back() : std::string();
  agent.Signal(SIGTERM);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.find("Qx7Secret"), std::string::npos) << status;
  EXPECT_EQ(status.find('\n'), std::string::npos) << status;
}

// The driver manager's trace, when a machine turns it on, would copy the
// connection string into a file anyone may read: the agent turns it off for
// its connections, or refuses to connect when it cannot.
TEST(PasswordSecrecyTest, TheDriverManagersTraceRecordsNoPassword) {
  struct Case {
    const char* settings;  // the [ODBC] section's lines
    bool refused;
  } cases[] = {{"Trace=Yes\n", false}, {"Trace=Yes\nForceTrace=Yes\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    TempDir dir;
    const std::string trace = dir.File("trace.log");
    std::ofstream(dir.File("odbcinst.ini")) << ReadFile("/etc/odbcinst.ini") << "\n[ODBC]\n"
                                            << c.settings << "TraceFile=" << trace << "\n";
    WriteSettingsFile(dir.File("settings.txt"),
                      "Data Source=127.0.0.1,1;User ID=sa;Password=\"Qx7;Secret\"");
    setenv("ODBCSYSINI", dir.path().c_str(), 1);
    Process agent(AGENT_BINARY,
                  {"--once", "--settings", dir.File("settings.txt"), "--odbc-driver", "FreeTDS"},
                  dir.File("stderr"));
    unsetenv("ODBCSYSINI");
    int code = -1;
    ASSERT_TRUE(agent.Wait(milliseconds(60000), &code));
    EXPECT_EQ(code, 1);
    const std::string errors = ReadFile(dir.File("stderr"));
    EXPECT_EQ(errors.find("tracing is on") != std::string::npos, c.refused) << errors;
    const std::string traced = ReadFile(trace);
    EXPECT_EQ(traced.find("Secret"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("SQLDriverConnect"), std::string::npos) << traced;
  }
}

}  // namespace
