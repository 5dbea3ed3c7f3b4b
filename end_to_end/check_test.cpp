// --check on real databases: each site gives its verdicts and exit status,
// the tables are left as they were, no statement writes or takes the work
// turn, and no line holds the password.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <sstream>

#include "agent/check.h"
#include "link/work_turn.h"
#include "testing/call_data.h"
#include "testing/engine_test.h"
#include "testing/process.h"
#include "testing/settings_file.h"
#include "testing/silent_proxy.h"
#include "testing/temp_dir.h"
#include "utilities/ascii.h"

namespace {

constexpr char kPassword[] = "Check_Pass_7x";

// The value `connection_string` gives `key` (lower case); empty when none.
std::string Part(const std::string& connection_string, const std::string& key) {
  std::istringstream pairs(connection_string);
  for (std::string pair; std::getline(pairs, pair, ';');)
    if (AsciiLower(pair.substr(0, pair.find('='))) == key) return pair.substr(key.size() + 1);
  return "";
}

// `connection_string` logging in as `user` instead.
std::string AsUser(const std::string& connection_string, const std::string& user) {
  std::string out;
  std::istringstream pairs(connection_string);
  for (std::string pair; std::getline(pairs, pair, ';');) {
    const std::string key = AsciiLower(pair.substr(0, pair.find('=')));
    if (!pair.empty() && key != "uid" && key != "pwd") out += pair + ";";
  }
  return out + "UID=" + user + ";PWD=" + kPassword + ";";
}

class CheckTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (NotSetUp()) return;
    fixture_->AddEntity(1, Value("Ayşe Kaya"), Value("tel 5551234"));
    fixture_->AddTask(1, Value(""), Value(Call("5551234")));
    fixture_->AddTask(2, Value(""), Value(Call("5559999")));
    fixture_->AddTask(3, Value("Done"), Value(Call("5551234")));
    settings_ = dir_.File("settings.xml");
    WriteSettingsFile(settings_, fixture_->connection_string());
    fixture_password_ = Part(fixture_->connection_string(), "pwd");
  }
  void TearDown() override {
    if (!login_.empty()) {
      Connection& admin = fixture_->admin();
      if (GetParam() == Engine::kSqlServer) {
        (void)admin.Execute("DROP USER " + login_);
        (void)admin.Execute("DROP LOGIN " + login_);
      } else {
        (void)admin.Execute("DROP OWNED BY " + login_);
        (void)admin.Execute("DROP ROLE " + login_);
      }
    }
    EngineTest::TearDown();
  }
  static std::vector<std::string> Rows() { return {}; }
  bool Server() const { return GetParam() != Engine::kSqlite; }
  const std::string& odbc() const { return fixture_->connection_string(); }

  // A login of its own with SELECT on both tables and UPDATE on Tasks unless
  // `update` is false; the settings name it.
  void LogInWithout(bool update) {
    std::random_device random;
    login_ = "checker" + std::to_string(random() % 1000000000);
    if (GetParam() == Engine::kSqlServer) {
      fixture_->Exec("CREATE LOGIN " + login_ + " WITH PASSWORD = '" + kPassword + "'");
      fixture_->Exec("CREATE USER " + login_ + " FOR LOGIN " + login_);
    } else {
      fixture_->Exec("CREATE ROLE " + login_ + " LOGIN PASSWORD '" + kPassword + "'");
    }
    fixture_->Exec("GRANT SELECT ON Tasks TO " + login_);
    fixture_->Exec("GRANT SELECT ON Entities TO " + login_);
    if (update) fixture_->Exec("GRANT UPDATE ON Tasks TO " + login_);
    WriteSettingsFile(settings_, AsUser(fixture_->connection_string(), login_));
  }

  // Runs the check, holding it to what every run must keep.
  CheckOutcome Check(bool has_tasks = true, const CallerMatch& match = {}) {
    const std::vector<std::string> tasks = has_tasks ? fixture_->Snapshot("Tasks") : Rows();
    const std::vector<std::string> entities = fixture_->Snapshot("Entities");
    Options options;
    options.settings_path = settings_;
    options.odbc_driver = "FreeTDS";
    options.match = match;
    std::vector<std::string> sent;
    if (before_check_) before_check_();
    const auto start = std::chrono::steady_clock::now();
    CheckOutcome outcome = RunChecks(options, [&](const std::string& sql) { sent.push_back(sql); });
    // Nothing another session holds keeps the check waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    if (after_check_) after_check_();
    // Names in quotes (a right asked about) are no statement of their own.
    const std::regex literal("'[^']*'");
    const std::regex writes(
        "\\b(update|insert|delete|merge|exec|execute|sp_getapplock|"
        "pg_try_advisory_lock|pg_advisory_lock)\\b",
        std::regex::icase);
    for (const std::string& sql : sent)
      EXPECT_FALSE(std::regex_search(std::regex_replace(sql, literal, "''"), writes)) << sql;
    EXPECT_LE(outcome.lines.size(), 40u);
    report_.clear();
    for (const std::string& line : outcome.lines) {
      EXPECT_LE(line.size(),
                100u + std::count_if(
                           line.begin(), line.end(),
                           [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }))
          << line;
      report_ += line + "\n";
    }
    // No piece of a password either.
    for (const std::string& password : {std::string(kPassword), fixture_password_})
      for (size_t at = 0; at + 5 <= password.size(); ++at)
        EXPECT_EQ(report_.find(password.substr(at, 5)), std::string::npos) << report_;
    EXPECT_EQ(report_.find("Ayşe"), std::string::npos) << report_;  // customer data
    if (has_tasks) {
      EXPECT_EQ(fixture_->Snapshot("Tasks"), tasks);
    }
    EXPECT_EQ(fixture_->Snapshot("Entities"), entities);
    return outcome;
  }
  // Whether the report has a finding of `verdict` that holds `words`, its
  // wrapped lines joined again.
  bool Says(const std::string& verdict, const std::string& words) const {
    std::istringstream lines(report_);
    std::vector<std::string> findings;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(verdict + " ", 0) != 0) continue;
      const std::string text = line.substr(8);
      if (text.rfind("  ", 0) == 0 && !findings.empty())
        findings.back() += " " + text.substr(2);
      else
        findings.push_back(text);
    }
    for (const std::string& finding : findings)
      if (finding.find(words) != std::string::npos) return true;
    return false;
  }

  // `calls` more calls in one statement, a cross join of digits: every
  // hundredth waiting, from one of five callers nobody matches, the others
  // completed.
  void AddCalls(long calls) {
    fixture_->Exec("CREATE TABLE Digits (d int)");
    fixture_->Exec(
        "INSERT INTO Digits (d) VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)");
    std::string data = "CASE x % 5";
    for (int i = 0; i < 5; ++i)
      data +=
          " WHEN " + std::to_string(i) + " THEN '" + Call("0700000000" + std::to_string(i)) + "'";
    const std::string insert =
        "INSERT INTO Tasks (Id, Name, CustomData) SELECT x + 100, CASE WHEN x % 100 = 0 THEN '' "
        "ELSE 'Done' END, " +
        data +
        " END FROM (SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * g.d AS x FROM "
        "Digits a, Digits b, Digits c, Digits e, Digits g) AS s WHERE x < " +
        std::to_string(calls);
    fixture_->Exec(GetParam() == Engine::kSqlServer ? "SET IDENTITY_INSERT Tasks ON; " + insert +
                                                          "; SET IDENTITY_INSERT Tasks OFF"
                                                    : insert);
    fixture_->Exec("DROP TABLE Digits");
  }
  // The index the report advises for Name = '', as a user would copy it.
  std::string WaitingIndex() const {
    return "CREATE INDEX Tasks_Waiting ON Tasks (Name) WHERE Name = ''";
  }

  TempDir dir_;
  std::string settings_, login_, report_;
  std::string fixture_password_;
  // Run just before the check and just after it, outside the snapshots.
  std::function<void()> before_check_, after_check_;
  std::unique_ptr<SilentProxy> proxy_;
};

TEST_P(CheckTest, EachSiteGetsItsVerdicts) {
  struct Site {
    const char* what;
    bool servers_only;
    std::function<void()> make;
    int exit_code;
    const char* verdict;
    std::string words;
    bool sql_server_only = false;
  } sites[] = {
      {"a ready site", false, [] {}, 0, "ok", "2 calls waiting; the first cycle would name 1"},
      {"names longer than Tasks.Name", true,
       [&] {
         fixture_->Exec(GetParam() == Engine::kSqlServer
                            ? "ALTER TABLE Tasks ALTER COLUMN Name nvarchar(10)"
                            : "ALTER TABLE Tasks ALTER COLUMN Name TYPE varchar(10)");
         fixture_->AddEntity(2, Value("Bartholomew Longname"), Value("5550000"));
       },
       0, "warning", "1 customer's name is longer than Tasks.Name (10)"},
      {"an AFTER UPDATE trigger", false,
       [&] {
         switch (GetParam()) {
           case Engine::kSqlServer:
             fixture_->Exec(
                 "CREATE TRIGGER tasks_audit ON Tasks AFTER UPDATE AS BEGIN SET NOCOUNT ON; END");
             break;
           case Engine::kPostgres:
             fixture_->Exec(
                 "CREATE FUNCTION tasks_audit() RETURNS trigger AS $$ BEGIN RETURN NEW; END $$ "
                 "LANGUAGE plpgsql");
             fixture_->Exec(
                 "CREATE TRIGGER tasks_audit AFTER UPDATE ON Tasks FOR EACH ROW EXECUTE "
                 "FUNCTION tasks_audit()");
             break;
           case Engine::kSqlite:
             fixture_->Exec("CREATE TRIGGER tasks_audit AFTER UPDATE ON Tasks BEGIN SELECT 1; END");
         }
       },
       0, "ok", "AFTER UPDATE trigger tasks_audit"},
      {"a login without UPDATE on Tasks", true, [&] { LogInWithout(false); }, 1, "problem",
       "the login lacks UPDATE on Tasks.State"},
      {"a login with every right", true, [&] { LogInWithout(true); }, 0, "ok",
       "UPDATE on Tasks.StateLog"},
      {"Tasks missing", false, [&] { fixture_->Exec("DROP TABLE Tasks"); }, 1, "problem",
       "Tasks is missing"},
      {"a server that refuses the login", false,
       [&] {
         WriteSettingsFile(settings_, "Driver=FreeTDS;Server=127.0.0.1;Port=1;UID=sa;PWD=" +
                                          std::string(kPassword));
       },
       1, "problem", "cannot connect"},
      {"60 000 calls without an index on Name", false, [&] { AddCalls(60000); }, 0, "warning",
       WaitingIndex()},
      {"60 000 calls with the index the report advises", false,
       [&] {
         AddCalls(60000);
         fixture_->Exec(WaitingIndex());
       },
       0, "ok", "an index on Tasks serves Name = ''"},
      // A man in the middle may remove the offer as well as a server without TLS.
      {"a server that cannot encrypt", true,
       [&] {
         proxy_ = std::make_unique<SilentProxy>(std::stoi(Part(odbc(), "port")));
         proxy_->RemoveEncryptionOffer();
         // The POS's own form of settings, as the agent reads them.
         WriteSettingsFile(settings_, "Data Source=127.0.0.1," + std::to_string(proxy_->port()) +
                                          ";Initial Catalog=" + Part(odbc(), "database") +
                                          ";User ID=" + Part(odbc(), "uid") +
                                          ";Password=" + Part(odbc(), "pwd"));
       },
       1, "problem", "the server answers that it cannot encrypt", true},
  };
  bool first = true;
  for (const Site& site : sites) {
    SCOPED_TRACE(site.what);
    if (site.servers_only && !Server()) continue;
    if (site.sql_server_only && (GetParam() != Engine::kSqlServer || !OutsideSqlServer().empty()))
      continue;
    // Each site starts from the fixture's database as it was made.
    if (!first) {
      TearDown();
      login_.clear();
      proxy_.reset();
      SetUp();
      if (NotSetUp()) return;
    }
    first = false;
    site.make();
    const CheckOutcome outcome = Check(std::string(site.what) != "Tasks missing");
    EXPECT_EQ(outcome.exit_code, site.exit_code) << report_;
    EXPECT_TRUE(Says(site.verdict, site.words)) << report_;
  }
}

// Another agent holds the work turn: said, and the check neither waits for
// it nor takes it.
TEST_P(CheckTest, AnotherAgentsTurnIsReportedNotTaken) {
  if (!Server()) GTEST_SKIP() << "SQLite has no work turn";
  Connection other;
  ASSERT_TRUE(other.Open(fixture_->connection_string()).ok());
  WorkTurn turn;
  ASSERT_TRUE(turn.Take(other).Works());
  const CheckOutcome outcome = Check();
  EXPECT_EQ(outcome.exit_code, 0) << report_;
  EXPECT_TRUE(Says("warning", "another agent holds the work turn now")) << report_;
  // The other agent keeps it.
  ASSERT_TRUE(turn.Take(other).Works());
  other.Close();
  Check();
  EXPECT_TRUE(Says("ok", "no other agent holds the work turn")) << report_;
}

// Another session changes a waiting call and keeps its transaction open
// while the check runs: the check neither waits for the row nor counts it
// wrongly. SQL Server reads past it and says how many rows it passed over;
// PostgreSQL and the test server read what was last committed, and
// PostgreSQL says that a session holds uncommitted changes.
TEST_P(CheckTest, ARowAnotherSessionHoldsIsNotWaitedFor) {
  if (!Server()) GTEST_SKIP() << "SQLite locks the whole file, not a row";
  Connection other;
  ASSERT_TRUE(other.Open(fixture_->connection_string()).ok());
  before_check_ = [&] {
    ASSERT_TRUE(other.BeginTransaction().ok());
    ASSERT_TRUE(other.Execute("UPDATE Tasks SET State = 'held' WHERE Id = 1").ok());
  };
  after_check_ = [&] { ASSERT_TRUE(other.EndTransaction(false).ok()); };
  const CheckOutcome outcome = Check();
  EXPECT_EQ(outcome.exit_code, 0) << report_;
  const bool read_past = Says("warning", "1 row of Tasks is held by another session");
  EXPECT_TRUE(Says("ok", read_past ? "1 call waiting; the first cycle would name 0"
                                   : "2 calls waiting; the first cycle would name 1"))
      << report_;
  if (GetParam() == Engine::kPostgres) {
    EXPECT_TRUE(Says("warning", "1 other session holds uncommitted changes to Tasks")) << report_;
  }
  // Once it ends, nothing is said of it.
  before_check_ = after_check_ = nullptr;
  Check();
  EXPECT_EQ(report_.find("held"), std::string::npos) << report_;
  EXPECT_EQ(report_.find("uncommitted"), std::string::npos) << report_;
}

// As a user runs it: the report on standard output, the exit status its verdicts'.
// Matching by number, customers who share a number are counted: a call from
// it goes to the first by key, which may not be who called.
TEST_P(CheckTest, MatchingByNumberCountsTheNumbersCustomersShare) {
  fixture_->AddEntity(2, Value("Mehmet"), Value("{\"Tel\":\"0532 555 12 34\"}"));
  fixture_->AddEntity(3, Value("Zeynep"),
                      Value("{\"Tel\":\"+90 (532) 555-1234 / 0216 555 01 01\"}"));
  fixture_->AddEntity(4, Value("Can"), Value("{\"Tel\":\"(0216) 555 01 01\"}"));
  fixture_->AddTask(4, Value(""), Value(Call("5325551234")));
  CallerMatch by_number;
  by_number.by_number = true;
  const CheckOutcome outcome = Check(true, by_number);
  EXPECT_EQ(outcome.exit_code, 0) << report_;
  EXPECT_TRUE(Says("warning", "2 numbers are held by more than one customer")) << report_;
  EXPECT_TRUE(Says("ok", "3 calls waiting; the first cycle would name 2")) << report_;
  Check();
  EXPECT_EQ(report_.find("held by more than one customer"), std::string::npos) << report_;
}

// What the statements hook hears is the agent's word; the bytes that leave
// for the server are the invariant. With only the login encrypted, a proxy
// sees every statement the check sends: none writes or takes a lock.
TEST_P(CheckTest, TheBytesThatLeaveHoldNoWriteAndNoLock) {
  if (GetParam() != Engine::kSqlServer) GTEST_SKIP() << "reads the TDS the check sends";
  proxy_ = std::make_unique<SilentProxy>(std::stoi(Part(odbc(), "port")));
  std::string text = odbc();
  const size_t port = text.find(";Port="), end = text.find(';', port + 1);
  text = text.substr(0, port) + ";Port=" + std::to_string(proxy_->port()) + text.substr(end) +
         ";Encryption=off";
  WriteSettingsFile(settings_, text);
  Check();
  // TDS sends a statement as UTF-16LE: its ASCII letters, the rest as
  // blanks, read from both even and odd offsets.
  const std::string bytes = proxy_->ClientBytes();
  std::string sent;
  for (size_t start : {0, 1}) {
    for (size_t i = start; i + 1 < bytes.size(); i += 2)
      sent += bytes[i + 1] == 0 && bytes[i] >= 0x20 && bytes[i] < 0x7F ? bytes[i] : ' ';
    sent += ' ';
  }
  ASSERT_NE(AsciiLower(sent).find("select"), std::string::npos) << "no statement was seen";
  const std::regex literal("'[^']*'");
  const std::regex writes("\\b(update|insert|delete|merge|exec|execute|sp_getapplock)\\b",
                          std::regex::icase);
  std::smatch found;
  const std::string bare = std::regex_replace(sent, literal, "''");
  EXPECT_FALSE(std::regex_search(bare, found, writes)) << found.str() << " in " << bare;
}

TEST_P(CheckTest, TheProgramPrintsTheReportAndExitsByIt) {
  const std::string out = dir_.File("out.txt");
  int code = -1;
  Process check("/bin/sh",
                {"-c", "exec \"$0\" --check --settings \"$1\" --odbc-driver FreeTDS >&2",
                 AGENT_BINARY, settings_},
                out);
  ASSERT_TRUE(check.Wait(std::chrono::milliseconds(60000), &code));
  EXPECT_EQ(code, 0);
  const std::string report = ReadFile(out);
  EXPECT_NE(report.find("ok      work: 2 calls waiting"), std::string::npos) << report;
  EXPECT_NE(report.find("summary:"), std::string::npos) << report;
  Process both(AGENT_BINARY, {"--check", "--once"}, out);
  ASSERT_TRUE(both.Wait(std::chrono::milliseconds(10000), &code));
  EXPECT_EQ(code, 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, CheckTest, testing::ValuesIn(TestEngines()), EngineParamName());

}  // namespace
