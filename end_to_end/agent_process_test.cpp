// Runs the built agent as a user would.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <thread>

#include "testing/call_data.h"
#include "testing/engine_test.h"
#include "testing/notify_socket.h"
#include "testing/process.h"
#include "testing/settings_file.h"
#include "testing/sqlite_database.h"

namespace {

using std::chrono::milliseconds;

// Gives each test its own SQLite database holding one entity and one task with the same number.
// The task starts without a name or a State, so Task() reads "|<null>" until an agent has
// completed it and "Ayşe|5551234" afterwards; tests use the first to show that a refused run wrote
// nothing.
class AgentProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    fixture_.Exec("INSERT INTO Entities (Id, Name, CustomData) VALUES (1, 'Ayşe', '5551234')");
    fixture_.Exec(
        "INSERT INTO Tasks (Id, Name, CustomData, StartDate) VALUES"
        " (1, '', '{\"Source\":\"Zorvik\",\"V\":\"5551234\"}', '2023-10-04 14:35:12')");
    settings_ = fixture_.path() + ".settings";
    WriteSettingsFile(settings_, fixture_.connection_string());
    stderr_ = fixture_.path() + ".stderr";
  }
  // Waits at most a minute for the agent to end. The code starts at -1, which no process can exit
  // with, so a wait that sets nothing cannot pass for an expected result.
  int Run(const std::vector<std::string>& args) {
    Process agent(AGENT_BINARY, args, stderr_);
    int code = -1;
    EXPECT_TRUE(agent.Wait(milliseconds(60000), &code));
    return code;
  }
  std::string Errors() { return ReadFile(stderr_); }
  // IFNULL is needed because SQLite's || gives null when either side is null, which would lose the
  // name along with the missing State.
  std::string Task() {
    return fixture_.Scalar("SELECT Name || '|' || IFNULL(State, '<null>') FROM Tasks");
  }

  SqliteDatabase fixture_;
  std::string settings_, stderr_;
};

TEST_F(AgentProcessTest, OnceCompletesTheCallsAndExitsZero) {
  EXPECT_EQ(Run({"--once", "--settings", settings_}), 0);
  EXPECT_EQ(Task(), "Ayşe|5551234");
  EXPECT_EQ(Errors(), "");  // silent unless asked
}

// Whether a core file was left in `dir` by `program` killed with SIGSEGV
// under an unlimited core size; `killed` says whether the signal ended it.
bool LeavesACore(const std::string& dir, const std::vector<std::string>& program, bool* killed) {
  // With -c, the shell takes the argument after the script as $0, so `dir` is the folder and "$@"
  // is the program with its arguments alone. exec puts the program in the shell's own process, so
  // the signal sent below reaches the program and not a shell waiting for it.
  std::vector<std::string> args = {"-c", "ulimit -c unlimited && cd \"$0\" && exec \"$@\"", dir};
  args.insert(args.end(), program.begin(), program.end());
  Process process("/bin/sh", args, dir + ".stderr");
  // Leaves time for the shell to exec the program and for the program to start up; a signal sent
  // at once could strike the shell instead.
  std::this_thread::sleep_for(milliseconds(1000));
  process.Signal(SIGSEGV);
  int code = 0;
  // The wait comes before the folder is listed: the kernel finishes a core file before the dead
  // process can be collected.
  process.Wait(milliseconds(10000), &code);
  *killed = code != 0;
  // Matched by its beginning, since the kernel may add the process number to the name, as in
  // "core.1234".
  bool core = false;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) core = core || std::string(e->d_name).rfind("core", 0) == 0;
    closedir(d);
  }
  return core;
}

// The agent's memory holds the password: a crash leaves no core file.
TEST_F(AgentProcessTest, ACrashLeavesNoCoreFile) {
  std::string pattern;
  std::getline(std::ifstream("/proc/sys/kernel/core_pattern"), pattern);
  // A pattern that begins with '|' hands the core to a program, and one with a '/' writes it to
  // another folder. Either way the test's folder would stay empty and the test would pass without
  // proving anything.
  if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos)
    GTEST_SKIP() << "core files do not go to the working folder here: " << pattern;
  TempDir dir;
  // Separate folders, so that the core left by sleep is not counted as the agent's.
  mkdir(dir.File("sleep").c_str(), 0700);
  mkdir(dir.File("agent").c_str(), 0700);
  bool killed = false;
  // The control: a plain program killed in the same way must leave a core here, or its absence
  // after the agent says nothing.
  if (!LeavesACore(dir.File("sleep"), {"/bin/sleep", "30"}, &killed))
    GTEST_SKIP() << "this machine writes no core file for a program that crashes";
  EXPECT_FALSE(LeavesACore(dir.File("agent"), {AGENT_BINARY, "--settings", settings_}, &killed));
  // An agent that had already ended with 0 would leave no core either, so the signal must be what
  // ended it.
  EXPECT_TRUE(killed);
}

TEST_F(AgentProcessTest, OnceSaysWhyWhenTheDatabaseCannotBeReached) {
  // Replaces the working settings from SetUp. The number after the comma is the port, and port 1
  // on loopback normally has no listener, so the connection is refused at once.
  WriteSettingsFile(settings_, "Data Source=127.0.0.1,1;User ID=sa;Password=Secr3t!");
  EXPECT_EQ(Run({"--once", "--settings", settings_, "--odbc-driver", "FreeTDS"}), 1);
  const std::string errors = Errors();
  EXPECT_NE(errors.find("cannot connect"), std::string::npos) << errors;
  // One newline means one line in all. That line shows the connection string with its password
  // masked, which the next two checks tell apart from a string left out altogether.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(errors.find("Secr3t!"), std::string::npos) << errors;
  EXPECT_NE(errors.find("PWD=***"), std::string::npos) << errors;
}

TEST_F(AgentProcessTest, VerboseOutputNeverShowsAPassword) {
  const std::string password = "Secr3t!pw";
  // The malformed case opens a quote that is never closed, so the password lies inside a value
  // without an end. In the braced case "}}" stands for one brace, making the password
  // "Secr3t!pw;}x": neither its semicolon nor that brace ends the value.
  struct Case {
    const char* what;
    std::string settings;
    int code;
  } cases[] = {
      {"working", fixture_.connection_string() + "PWD=" + password + ";", 0},
      {"refused", "Data Source=127.0.0.1,1;User ID=sa;Password=" + password, 1},
      {"malformed", "Data Source=\"127.0.0.1;Password=" + password, 1},
      {"braced", "Driver=FreeTDS;Server=127.0.0.1,1;PWD={" + password + ";}}x};UID=sa", 1},
  };
  for (const Case& c : cases) {
    WriteSettingsFile(settings_, c.settings);
    EXPECT_EQ(Run({"--once", "--verbose", "--settings", settings_, "--odbc-driver", "FreeTDS"}),
              c.code)
        << c.what;
    const std::string errors = Errors();
    // Without output the search for the password would succeed on nothing.
    EXPECT_FALSE(errors.empty()) << c.what;
    // Looks for the beginning of the password only, so that a piece of it cut off at the '!' is
    // found too.
    EXPECT_EQ(errors.find("Secr3t"), std::string::npos) << c.what << ": " << errors;
  }
}

TEST_F(AgentProcessTest, OnceFailsWhenTheTaskQueryFails) {
  // The connection still succeeds; only the query for tasks has nothing to read, which must turn
  // into exit code 1 and a line naming that step.
  fixture_.Exec("DROP TABLE Tasks");
  EXPECT_EQ(Run({"--once", "--settings", settings_}), 1);
  EXPECT_NE(Errors().find("task query"), std::string::npos) << Errors();
}

// A run of one cycle with --verbose says each failure once: in its last
// line, with its reason.
TEST_F(AgentProcessTest, OnceVerboseSaysEachFailureOnce) {
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;  // in the failure's words
  } cases[] = {
      {"a refused connection",
       [&] { WriteSettingsFile(settings_, "Data Source=127.0.0.1,1;User ID=sa;Password=x"); },
       "Unable to connect"},
      {"a failed task query",
       [&] {
         // The case before pointed the settings at a refused port, so they are set back to the
         // database first. The order of the cases matters for the fixture as well, since the table
         // is gone after this one.
         WriteSettingsFile(settings_, fixture_.connection_string());
         fixture_.Exec("DROP TABLE Tasks");
       },
       "no such table: Tasks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    EXPECT_EQ(Run({"--once", "--verbose", "--settings", settings_, "--odbc-driver", "FreeTDS"}), 1);
    const std::string errors = Errors();
    // Counts the occurrences of the reason, each search starting one character after the last
    // find, so that a reason logged when it happened and again at the end would give 2.
    size_t said = 0;
    for (size_t at = errors.find(c.reason); at != std::string::npos;
         at = errors.find(c.reason, at + 1))
      ++said;
    EXPECT_EQ(said, 1u) << errors;
  }
}

// --once exits 0 only when every call it found was completed or needed nothing.
class OnceExitCodeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // When the base class could not set up the engine, the fixture must not be touched.
    if (NotSetUp()) return;
    fixture_->AddEntity(1, Value("Ayşe"), Value("5551234"));
    // The tasks carry the numbers 5550001 to 5550003. None is the entity's 5551234, so the calls
    // stay unnamed, yet each still has a State to be written.
    for (int id = 1; id <= 3; ++id)
      fixture_->AddTask(id, Value(""), Value(Call("555000" + std::to_string(id))));
    settings_ = dir_.File("settings.txt");
    stderr_ = dir_.File("stderr.txt");
    WriteSettingsFile(settings_, fixture_->connection_string());
  }
  int Once() {
    Process agent(AGENT_BINARY, {"--once", "--settings", settings_}, stderr_);
    int code = -1;
    EXPECT_TRUE(agent.Wait(milliseconds(60000), &code));
    return code;
  }

  TempDir dir_;
  std::string settings_, stderr_;
};

TEST_P(OnceExitCodeTest, FailedWriteBackIsAFailure) {
  // Only the middle task is refused, so the rows checked at the end show that the calls on both
  // sides of a failure are still written.
  fixture_->RefuseUpdatesOfTask(2);
  EXPECT_EQ(Once(), 1);
  const std::string errors = ReadFile(stderr_);
  EXPECT_NE(errors.find("1 failures among 3 calls; the first: update"), std::string::npos)
      << errors;
  // The count and the first reason share a single line, however many calls fail.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(fixture_->Rows("SELECT State FROM Tasks ORDER BY Id"),
            (std::vector<std::string>{"5550001", "<null>", "5550003"}));
}

TEST_P(OnceExitCodeTest, CallsLeftUnnamedOrUnchangedAreNoFailure) {
  EXPECT_EQ(Once(), 0);
  EXPECT_EQ(Once(), 0);  // nothing to write the second time
  EXPECT_EQ(ReadFile(stderr_), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, OnceExitCodeTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

TEST_F(AgentProcessTest, TellsTheServiceManagerItIsUpAliveAndStopping) {
  // The socket must exist before the agent starts, or its first message, READY=1, would have
  // nowhere to go.
  NotifySocket manager(fixture_.path() + ".notify");
  // Set only while the agent is started, as the child takes its environment at that moment;
  // programs started later by this test process must not report to this socket.
  setenv("NOTIFY_SOCKET", (fixture_.path() + ".notify").c_str(), 1);
  Process agent(AGENT_BINARY, {"--settings", settings_}, stderr_);
  unsetenv("NOTIFY_SOCKET");
  // The status follows the first cycle, which a running agent begins only after its period of ten
  // seconds, so the wait has to be well longer than that.
  const std::vector<std::string> running = manager.ReadUntil("STATUS=", milliseconds(30000));
  ASSERT_FALSE(running.empty());
  EXPECT_EQ(running.front(), "READY=1");
  EXPECT_NE(std::find(running.begin(), running.end(), "WATCHDOG=1"), running.end());
  EXPECT_EQ(running.back().rfind("STATUS=cycle 1: 1 call, 1 named", 0), 0u) << running.back();
  // Sent only after the status of cycle 1 has arrived, so the task checked at the end was
  // completed by that cycle and not lost to the stop.
  agent.Signal(SIGTERM);
  const std::vector<std::string> stopping = manager.ReadUntil("STOPPING=1", milliseconds(10000));
  ASSERT_FALSE(stopping.empty());
  EXPECT_EQ(stopping.back(), "STOPPING=1");
  int code = -1;
  EXPECT_TRUE(agent.Wait(milliseconds(10000), &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Task(), "Ayşe|5551234");
}

TEST_F(AgentProcessTest, CommandLineMistakesShowTheUsage) {
  EXPECT_EQ(Run({"--help"}), 0);
  // Mistakes on the command line give 2, which keeps them apart from the 1 of a run that failed at
  // its work. An option without its value counts as such a mistake.
  EXPECT_EQ(Run({"--frobnicate"}), 2);
  EXPECT_NE(Errors().find("usage: mutfaknotgonder"), std::string::npos);
  EXPECT_EQ(Run({"--settings"}), 2);
}

TEST_F(AgentProcessTest, StopSignalWhileIdleEndsPromptlyWithTheConnectionClosed) {
  // Each signal gets an agent of its own, started without --once so that it would run on until it
  // is told to stop.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    Process agent(AGENT_BINARY, {"--verbose", "--settings", settings_}, stderr_);
    // Wait until start-up has ended.
    for (int i = 0; i < 500 && Errors().find("connected to") == std::string::npos; ++i)
      std::this_thread::sleep_for(milliseconds(10));
    ASSERT_NE(Errors().find("connected to"), std::string::npos) << Errors();
    // Being connected is not yet being idle: the pause lets the agent settle into its wait between
    // cycles, which is where the signal is to find it.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(Task(), "|<null>");  // the first cycle waits for its period
    const auto sent = std::chrono::steady_clock::now();
    agent.Signal(signal);
    int code = -1;
    ASSERT_TRUE(agent.Wait(milliseconds(5000), &code));
    // Well inside the ten-second tick, so the agent did not wait for its next cycle.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, milliseconds(3000));
    EXPECT_EQ(code, 0);
    EXPECT_NE(Errors().find("connection closed"), std::string::npos) << Errors();
  }
}

TEST_F(AgentProcessTest, LogFileGetsEveryLineAppendedWithItsTime) {
  const std::string log = fixture_.path() + ".log";
  // The two runs give the path in both accepted forms, "--log path" and "--log=path", and must
  // reach the same file.
  EXPECT_EQ(Run({"--once", "--verbose", "--log", log, "--settings", settings_}), 0);
  const std::string first = ReadFile(log);
  EXPECT_EQ(Run({"--once", "--verbose", "--log=" + log, "--settings", settings_}), 0);
  const std::string both = ReadFile(log);
  EXPECT_EQ(Errors(), "");  // nothing on standard error
  ASSERT_NE(first.find("cycle 1:"), std::string::npos) << first;
  EXPECT_EQ(both.substr(0, first.size()), first);  // appended, not replaced
  EXPECT_GT(both.size(), first.size());
  size_t at = 0;
  for (size_t end; (end = both.find('\n', at)) != std::string::npos; at = end + 1) {
    // The time takes 19 characters and a space, so the program's name starts at index 20 and fills
    // 17 characters with its colon and space. The size is tested first because compare() throws
    // when its start lies past the end of the line.
    const std::string line = both.substr(at, end - at);
    // YYYY-MM-DD HH:MM:SS mutfaknotgonder: ...
    EXPECT_TRUE(line.size() > 20 && line[4] == '-' && line[13] == ':' &&
                line.compare(20, 17, "mutfaknotgonder: ") == 0)
        << line;
  }
}

TEST_F(AgentProcessTest, LogFileThatCannotBeOpenedIsRefusedAtOnce) {
  // The folder of the log does not exist, so the file cannot be created. The code is 2, as for a
  // wrong argument, and not the 1 of a failed cycle.
  EXPECT_EQ(Run({"--once", "--log", fixture_.path() + ".missing/agent.log"}), 2);
  EXPECT_NE(Errors().find("cannot open the log file"), std::string::npos) << Errors();
  EXPECT_EQ(Run({"--log="}), 2);
  // A link could point the agent's appends at any file its user may write.
  const std::string target = fixture_.path() + ".target", link = fixture_.path() + ".link";
  // The target exists and is empty beforehand, so anything appended through the link would show in
  // the check below.
  std::ofstream(target).close();
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(Run({"--once", "--log", link, "--settings", settings_}), 2);
  EXPECT_NE(Errors().find("symbolic link"), std::string::npos) << Errors();
  EXPECT_EQ(ReadFile(target), "");
  const std::string fifo = fixture_.path() + ".fifo";
  // Opening a FIFO to write normally waits for a reader, and none comes here; an agent that did so
  // would hang until Run() gives up.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Run({"--once", "--log", fifo, "--settings", settings_}), 2);
  EXPECT_NE(Errors().find("not a regular file"), std::string::npos) << Errors();
  EXPECT_EQ(Task(), "|<null>");  // nothing was done
}

// Someone else's file, or one others may write, could hold lines the agent
// never wrote, or be read by whoever set it there: refused, and left as it was.
TEST_F(AgentProcessTest, LogFileOfAnotherUserOrWritableByOthersIsRefused) {
  // The first case is both another user's and writable by all, and expects the owner as the
  // reason, so ownership has to be judged before the mode. Mode 0620 lets only the group write,
  // which is already too much.
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    const char* why;
  } cases[] = {
      {"theirs", 65534, 0666, "it belongs to another user"},  // nobody's, in a sticky folder
      {"theirs-private", 65534, 0600, "it belongs to another user"},
      {"open-to-all", geteuid(), 0666, "others may write to it"},
      {"open-to-group", geteuid(), 0620, "others may write to it"},
  };
  const std::string folder = fixture_.path() + ".shared";
  ASSERT_EQ(mkdir(folder.c_str(), 01777), 0);
  // mkdir's mode is cut by the umask: under 022 the folder would end up 01755. chmod sets all the
  // bits as given.
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = folder + "/" + c.name + ".log";
    std::ofstream(log) << "their line\n";
    ASSERT_EQ(chmod(log.c_str(), c.mode), 0);
    // Giving a file away takes root, so an ordinary user's run skips those cases and still checks
    // the ones about the mode. The group of -1 leaves the file's group as it is.
    if (c.owner != geteuid() && chown(log.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
      std::printf("not run as root: %s skipped\n", c.name);
      continue;
    }
    EXPECT_EQ(Run({"--once", "--verbose", "--log", log, "--settings", settings_}), 2);
    EXPECT_NE(Errors().find("cannot open the log file " + log + ": " + c.why), std::string::npos)
        << Errors();
    EXPECT_EQ(ReadFile(log), "their line\n");
  }
  EXPECT_EQ(Task(), "|<null>");  // nothing was done
}

// A viewer may break a line at Unicode's separators, or draw format
// characters as nothing: none of them from a server's message reaches a line.
TEST(ServerMessageTest, FormatAndSeparatorCharactersReachNoLine) {
  if (!OutsideSqlServer().empty()) GTEST_SKIP() << "uses the SQL Server-compatible server's login";
  const std::string server = SharedServer(Engine::kSqlServer);
  if (server.empty()) GTEST_SKIP() << "no SQL Server-compatible server";
  const std::string separators[] = {"\u2028", "\u2029", "\uFEFF", "\u200B", "\u061C"};
  // Becomes "pos" followed by five pairs of a separator and an 'x'. The expected "pos?x?x?x?x?x"
  // therefore has one question mark for each character, not for each byte, though these take two
  // or three bytes in UTF-8.
  std::string name = "pos";
  for (const std::string& s : separators) name += s + "x";
  TempDir dir;
  // The server names the database it cannot open in its message.
  WriteSettingsFile(dir.File("settings.txt"),
                    "Data Source=127.0.0.1," + ConnectionStringValue(server, "Port") +
                        ";Initial Catalog=" + name +
                        ";User ID=" + ConnectionStringValue(server, "UID") +
                        ";Password=" + ConnectionStringValue(server, "PWD"));
  Process agent(
      AGENT_BINARY,
      {"--once", "--verbose", "--settings", dir.File("settings.txt"), "--odbc-driver", "FreeTDS"},
      dir.File("stderr"));
  int code = -1;
  ASSERT_TRUE(agent.Wait(milliseconds(60000), &code));
  EXPECT_EQ(code, 1);
  const std::string output = ReadFile(dir.File("stderr"));
  EXPECT_NE(output.find("pos?x?x?x?x?x"), std::string::npos) << output;
  for (const std::string& s : separators) EXPECT_EQ(output.find(s), std::string::npos) << output;
}

TEST_F(AgentProcessTest, LogFileIsCreatedForItsOwnerAlone) {
  const std::string log = fixture_.path() + ".private.log";
  EXPECT_EQ(Run({"--once", "--verbose", "--log", log, "--settings", settings_}), 0);
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits. A file created with the usual 0666
  // would come out as 0644 under a umask of 022 and fail here.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A FIFO or a huge file in place of the settings must not hold the agent up.
TEST_F(AgentProcessTest, SettingsThatAreNoRegularFileAreRefusedWithALine) {
  const std::string fifo = fixture_.path() + ".settings.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = fixture_.path() + ".huge";
  // 2 << 20 is 2097152 bytes, 2 MiB of blanks. The FIFO has no writer, so reading it plainly would
  // wait without end, while this file would merely be read in full.
  std::ofstream(huge) << std::string(2 << 20, ' ');
  for (const std::string& path : {fifo, huge}) {
    // Unlike a refused log file, refused settings give 1.
    EXPECT_EQ(Run({"--once", "--settings", path, "--odbc-driver", "FreeTDS"}), 1);
    EXPECT_NE(Errors().find("the settings file " + path + " is not read"), std::string::npos)
        << Errors();
  }
}

// Under systemd standard error is the journal's stream, named by
// JOURNAL_STREAM; each line then carries its priority.
TEST_F(AgentProcessTest, JournalLinesCarryTheirPriority) {
  std::ofstream(stderr_).close();  // the same file the agent will write to
  struct stat st;
  ASSERT_EQ(stat(stderr_.c_str(), &st), 0);
  // JOURNAL_STREAM holds the device and inode numbers of the stream in decimal, joined by a colon.
  // The file has to exist already for its numbers to be known before the agent runs.
  const std::string journal = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  WriteSettingsFile(settings_, "Data Source=127.0.0.1,1;User ID=sa;Password=x");
  // The second value names some other file, as when the variable is inherited but standard error
  // has been redirected; the lines must then stay without a prefix.
  for (const std::string& stream : {journal, std::string("1:1")}) {
    SCOPED_TRACE(stream);
    setenv("JOURNAL_STREAM", stream.c_str(), 1);
    EXPECT_EQ(Run({"--once", "--verbose", "--settings", settings_, "--odbc-driver", "FreeTDS"}), 1);
    unsetenv("JOURNAL_STREAM");
    const std::string errors = Errors();
    // The checks below compare against this flag, so the same lines demand the prefixes in one
    // round and forbid them in the other. In the journal's notation <6> is information and <3> an
    // error.
    const bool prefixed = stream == journal;
    EXPECT_EQ(errors.find("<6>mutfaknotgonder: connection string:") != std::string::npos, prefixed)
        << errors;
    EXPECT_EQ(errors.find("<3>mutfaknotgonder: cannot connect to ") != std::string::npos, prefixed)
        << errors;
    EXPECT_EQ(errors.find("<") == std::string::npos, !prefixed) << errors;
  }
}

}  // namespace
