// Runs the built Windows agent and looks at its window as a user's desktop would.
#include <windows.h>

#include <gtest/gtest.h>

#include <io.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>

#include "testing/call_data.h"
#include "testing/settings_file.h"
#include "testing/sqlite_database.h"
#include "testing/test_database.h"
#include "utilities/utf8.h"
#include "utilities/wide_text_win32.h"

namespace {

// The built agent as a process of the test's own.
class AgentProcess : public testing::Test {
 protected:
  void TearDown() override {
    if (process_.hProcess) {
      TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }
  // Standard error goes to stderr_, standard output to stdout_; with
  // `console`, there are none, as when started from a prompt or a shortcut.
  bool Start(const std::string& arguments, bool console = false) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE errors = CreateFileW(Wide(stderr_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE output = CreateFileW(Wide(stdout_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (!console) {
      startup.hStdError = errors;
      startup.hStdOutput = output;
    }
    std::wstring line = L"\"" + Wide(AGENT_BINARY) + L"\" " + Wide(arguments);
    const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process_);
    CloseHandle(errors);
    CloseHandle(output);
    return started;
  }
  DWORD WaitForExit(DWORD milliseconds) {
    if (WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }
  // The hidden window of the agent this test started, once it is there.
  // Agents of other tests running meanwhile have windows of the same class
  // and caption: closing one of theirs would leave this one running.
  HWND FindAgentWindow() {
    for (int i = 0; i < 600; ++i) {
      HWND window = nullptr;
      while ((window = FindWindowExW(nullptr, window, L"mutfaknotgonder",
                                     L"MUTFA\u011eA MESAJ G\u00d6NDER")) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process_.dwProcessId) return window;
      }
      Sleep(50);
    }
    return nullptr;
  }
  TempDir dir_;
  std::string settings_ = dir_.File("KeloSettings.txt"), stderr_ = dir_.File("stderr.txt"),
              stdout_ = dir_.File("stdout.txt");
  PROCESS_INFORMATION process_{};
};

class WindowTest : public AgentProcess {
 protected:
  void SetUp() override {
    fixture_.Exec("INSERT INTO Entities (Id, Name, CustomData) VALUES (1, 'Ayşe', '5551234')");
    fixture_.Exec(
        "INSERT INTO Tasks (Id, Name, CustomData, StartDate) VALUES"
        " (1, '', '{\"Source\":\"Zorvik\",\"V\":\"5551234\"}', '2023-10-04 14:35:12')");
    WriteSettingsFile(settings_, fixture_.connection_string());
  }
  std::string Task() {
    return fixture_.Scalar("SELECT Name || '|' || IFNULL(State, '<null>') FROM Tasks");
  }

  SqliteDatabase fixture_;
};

TEST_F(WindowTest, OnceCompletesACall) {
  ASSERT_TRUE(Start("--once --settings \"" + settings_ + "\""));
  EXPECT_EQ(WaitForExit(60000), 0u) << ReadFile(stderr_);
  EXPECT_EQ(Task(), "Ayşe|5551234");
}

TEST_F(WindowTest, HiddenWindowWaitsForItsTickAndClosesCleanly) {
  ASSERT_TRUE(Start("--verbose --settings \"" + settings_ + "\""));
  HWND window = FindAgentWindow();
  ASSERT_NE(window, nullptr) << ReadFile(stderr_);
  // The start-up sequence has run before the window is shown.
  for (int i = 0; i < 200 && !IsIconic(window); ++i) Sleep(50);
  EXPECT_TRUE(IsIconic(window));
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const LONG extended = GetWindowLongW(window, GWL_EXSTYLE);
  EXPECT_TRUE(extended & WS_EX_TOOLWINDOW);  // not in the task bar
  EXPECT_FALSE(style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME));
  EXPECT_FALSE(style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_SYSMENU));
  EXPECT_EQ(Task(), "|<null>");  // no cycle before the first tick

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForExit(10000), 0u);
  const std::string said = ReadFile(stderr_);
  EXPECT_NE(said.find("connected to"), std::string::npos) << said;
  EXPECT_NE(said.find("connection closed"), std::string::npos) << said;
}

TEST_F(WindowTest, CheckAppendsItsReportToTheLog) {
  const std::string log = dir_.File("check.log");
  std::ofstream(log, std::ios::binary) << "an earlier line\n";
  ASSERT_TRUE(Start("--check --settings \"" + settings_ + "\" --log \"" + log + "\""));
  EXPECT_EQ(WaitForExit(60000), 0u) << ReadFile(log);
  const std::string report = ReadFile(log);
  EXPECT_EQ(report.rfind("an earlier line\n", 0), 0u) << report;
  EXPECT_TRUE(std::regex_search(
      report, std::regex("\n[-0-9]{10} [:0-9]{8} mutfaknotgonder: ok +work: 1 call waiting; "
                         "the first cycle would name 1\n")))
      << report;
  EXPECT_NE(report.find("mutfaknotgonder: ok      summary: ready"), std::string::npos) << report;
  EXPECT_EQ(ReadFile(stdout_), "");
  EXPECT_EQ(Task(), "|<null>");
}

// A windowing program started from a prompt has no standard handles: the
// report goes to the console of the program that started it, here this test.
TEST_F(AgentProcess, CheckWithoutLogWritesToTheStartersConsole) {
  // This test's own output, kept from the console it opens.
  std::fflush(stdout);
  std::fflush(stderr);
  const int out = _dup(1), err = _dup(2);
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  const std::string missing = dir_.File("Ayarlar_\u00e7\u011f\u015f\u0130.txt");
  const bool started = Start("--check --settings \"" + missing + "\" --odbc-driver FreeTDS", true);
  const DWORD code = started ? WaitForExit(60000) : 0;
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(screen, &info);
  std::wstring cells(static_cast<size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1), L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()), {0, 0},
                              &read);
  CloseHandle(screen);
  FreeConsole();
  _dup2(out, 1);
  _dup2(err, 2);
  _close(out);
  _close(err);
  ASSERT_TRUE(started);
  // The console wraps the report's lines at its width.
  const std::string shown = Narrow(cells.data(), read);
  EXPECT_EQ(code, 1u) << shown;  // no connection is a problem
  EXPECT_NE(shown.find("warning settings: no settings file at "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Ayarlar_\u00e7\u011f\u015f\u0130.txt"), std::string::npos) << shown;
  EXPECT_NE(shown.find("problem summary: "), std::string::npos) << shown;
  EXPECT_EQ(ReadFile(stdout_), "");
}

// The Windows agent on its own road: the POS's OLE DB connection string to a
// SQL Server-compatible server, through the ODBC driver it finds installed.
class WindowOnServerTest : public AgentProcess {
 protected:
  void SetUp() override {
    if (!OutsideSqlServer().empty())
      GTEST_SKIP() << "uses the SQL Server-compatible server's own login";
    db_ = std::make_unique<TestDatabase>(Engine::kSqlServer);
    if (!db_->unavailable().empty()) GTEST_SKIP() << db_->unavailable();
    ASSERT_TRUE(db_->ok()) << db_->error();
    const std::string& odbc = db_->connection_string();
    WriteSettingsFile(settings_,
                      "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=tds_admin;"
                      "Password=Tds_Admin_2026;Initial Catalog=" +
                          ConnectionStringValue(odbc, "Database") + ";Data Source=127.0.0.1," +
                          ConnectionStringValue(odbc, "Port"));
    db_->AddEntity(1, Value("Ayşe Çelik"), Value("tel 5551234"));
    AddCall(1);
  }
  void AddCall(int id) { db_->AddTask(id, Value(""), Value(Call("5551234"))); }
  // Waits up to `seconds` for call `id` to be completed.
  bool Completed(int id, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (db_->Task(id) == "Ayşe Çelik|5551234|14:35:12") return true;
      Sleep(100);
    }
    return false;
  }

  std::unique_ptr<TestDatabase> db_;
};

TEST_F(WindowOnServerTest, OnceCompletesACall) {
  ASSERT_TRUE(Start("--once --verbose --settings \"" + settings_ + "\""));
  EXPECT_EQ(WaitForExit(60000), 0u) << ReadFile(stderr_);
  EXPECT_EQ(db_->Task(1), "Ayşe Çelik|5551234|14:35:12") << ReadFile(stderr_);
}

TEST_F(WindowOnServerTest, TicksCompletingCallsAndClosesCleanly) {
  ASSERT_TRUE(Start("--verbose --settings \"" + settings_ + "\""));
  HWND window = FindAgentWindow();
  ASSERT_NE(window, nullptr) << ReadFile(stderr_);
  EXPECT_TRUE(Completed(1, 40)) << db_->Task(1) << "\n" << ReadFile(stderr_);
  AddCall(2);  // completed at a later tick
  EXPECT_TRUE(Completed(2, 25)) << db_->Task(2) << "\n" << ReadFile(stderr_);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForExit(10000), 0u);
  const std::string said = ReadFile(stderr_);
  EXPECT_NE(said.find("driver: "), std::string::npos) << said;
  EXPECT_NE(said.find("connection closed"), std::string::npos) << said;
  EXPECT_EQ(said.find("Tds_Admin_2026"), std::string::npos) << said;
}

}  // namespace
