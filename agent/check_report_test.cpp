// The check's verdicts from facts, and the report's screen.
#include <gtest/gtest.h>

#include <functional>

#include "agent/check_report.h"
#include "agent/check_rules.h"
#include "utilities/outside_text.h"

namespace {

// The column is marked found and keeps the default nullable = true, so its described type carries
// no "not null". A chars of 0 stands for no limit, and the datetime columns pass 0 too.
ColumnFacts Column(const char* name, const char* type, int64_t chars) {
  ColumnFacts c;
  c.name = name;
  c.found = true;
  c.type = type;
  c.chars = chars;
  return c;
}

// A SQL Server site where the agent can work, as the check would find it.
CheckFacts Ready() {
  // Fields not set here keep their defaults, and those count: the Status fields stay ok, while
  // held_rows, holding_sessions and shared_numbers stay at -1, which yields no finding. A case
  // that needs one of those findings has to set the field itself.
  CheckFacts f;
  f.settings_path = "/etc/pos/settings.xml";
  f.settings_found = true;
  f.remote_mode = 1;
  // Only the opening words matter to the judgement: Settings() compares the prefix up to "is
  // checked" and gives ok when it matches.
  f.protection = "encrypted; the server's certificate is checked against this machine's trusted";
  f.dialect = Dialect::kSqlServer;
  f.tasks.name = "Tasks";
  f.tasks.found = true;
  f.tasks.key = {"Id"};
  // The order is relied on below: cases reach StateLog as columns[2] and StartDate as columns[4],
  // so a column added in front of them would shift what those cases change.
  f.tasks.columns = {Column("Name", "nvarchar", 50), Column("State", "nvarchar", 50),
                     Column("StateLog", "nvarchar", 8), Column("CustomData", "nvarchar", 0),
                     Column("StartDate", "datetime", 0)};
  f.entities.name = "Entities";
  f.entities.found = true;
  f.entities.key = {"Id"};
  f.entities.columns = {Column("Name", "nvarchar", 255), Column("CustomData", "nvarchar", 0)};
  // Zero is a known count and earns the finding that every name fits; the default of -1 would earn
  // none.
  f.names_too_long = 0;
  // The cases that withhold a right change rights[1], so UPDATE has to stay second.
  f.rights = {{"SELECT on Tasks", Answer::kYes}, {"UPDATE on Tasks.State", Answer::kYes}};
  f.triggers_known = true;
  f.calls_known = true;
  f.waiting = 3;
  f.would_name = 3;
  f.longest_caller = 10;
  f.turn_held = Answer::kNo;
  // This is well under kLargeTasks, so the missing index below is still judged ok and the ready
  // site exits with 0.
  f.task_rows = 100;
  f.name_index = Answer::kNo;
  return f;
}

// The first finding whose text holds `words`; null when none does.
const Finding* Saying(const std::vector<Finding>& findings, const std::string& words) {
  // Both texts are searched, joined by a blank, because some cases look for words of the remedy,
  // such as the GRANT statement, and others for words of the finding. The pointer returned points
  // into the caller's vector and lasts only as long as that does.
  for (const Finding& f : findings)
    if (Unmarked(f.what + " " + f.todo).find(words) != std::string::npos) return &f;
  return nullptr;
}

// Each case starts from the ready site and changes only what it is about, then checks one finding
// and the exit code of the whole list. The exit code therefore also shows that the change raised
// no unexpected problem elsewhere, and that warnings alone leave it at 0.
TEST(CheckRulesTest, EachFactEarnsItsVerdict) {
  struct Case {
    const char* what;
    std::function<void(CheckFacts&)> change;
    const char* words;  // in the finding that judges it
    Verdict verdict;
    int exit_code;
  } cases[] = {
      {"a ready site", [](CheckFacts&) {}, "would name 3", Verdict::kOk, 0},
      {"no connection", [](CheckFacts& f) { f.connect = Status::Usage("connect", "refused"); },
       "cannot connect", Verdict::kProblem, 1},
      {"no settings file", [](CheckFacts& f) { f.settings_found = false; }, "local mode",
       Verdict::kWarning, 0},
      {"an unchecked certificate",
       [](CheckFacts& f) { f.protection = "encrypted; the server's certificate is not checked"; },
       "have the certificate checked", Verdict::kWarning, 0},
      {"Tasks missing", [](CheckFacts& f) { f.tasks.found = false; }, "Tasks is missing",
       Verdict::kProblem, 1},
      {"a column missing",
       [](CheckFacts& f) { f.tasks.columns.erase(f.tasks.columns.begin() + 2); },
       "lacks column StateLog", Verdict::kProblem, 1},
      {"no key", [](CheckFacts& f) { f.tasks.key.clear(); }, "no primary key", Verdict::kProblem,
       1},
      {"a caller longer than State", [](CheckFacts& f) { f.longest_caller = 51; },
       "ALTER TABLE Tasks ALTER COLUMN State nvarchar(51)", Verdict::kWarning, 0},
      {"a caller as long as State", [](CheckFacts& f) { f.longest_caller = 50; }, "State holds it",
       Verdict::kOk, 0},
      {"a short StateLog", [](CheckFacts& f) { f.tasks.columns[2].chars = 5; }, "StateLog takes 5",
       Verdict::kWarning, 0},
      {"names cut", [](CheckFacts& f) { f.names_too_long = 4; }, "4 customers' names",
       Verdict::kWarning, 0},
      {"a text start", [](CheckFacts& f) { f.tasks.columns[4].type = "nvarchar"; }, "read as text",
       Verdict::kWarning, 0},
      {"a datetime2 start", [](CheckFacts& f) { f.tasks.columns[4].type = "datetime2"; },
       "read exactly", Verdict::kOk, 0},
      {"a right missing", [](CheckFacts& f) { f.rights[1].granted = Answer::kNo; },
       "GRANT UPDATE (State) ON Tasks", Verdict::kProblem, 1},
      {"a right not known", [](CheckFacts& f) { f.rights[1].granted = Answer::kUnknown; },
       "not known: UPDATE on Tasks.State", Verdict::kWarning, 0},
      {"an AFTER UPDATE trigger",
       [](CheckFacts& f) {
         // The fields after the name are instead_of and disabled, in that order.
         f.triggers.push_back({"tasks_audit", false, false});
       },
       "AFTER UPDATE trigger tasks_audit", Verdict::kOk, 0},
      {"an INSTEAD OF UPDATE trigger",
       [](CheckFacts& f) {
         f.triggers.push_back({"tasks_instead", true, false});
       },
       "INSTEAD OF UPDATE trigger tasks_instead", Verdict::kWarning, 0},
      {"the turn held",
       [](CheckFacts& f) {
         f.turn_held = Answer::kYes;
         f.holder = "host till-2, program mutfaknotgonder";
       },
       "another agent holds the work turn now (host till-2", Verdict::kWarning, 0},
      // SQL Server reads past held rows; the test server never holds one from a read.
      {"rows another session holds", [](CheckFacts& f) { f.held_rows = 2; },
       "2 rows of Tasks are held by another session's open transaction", Verdict::kWarning, 0},
      {"a server that cannot encrypt",
       [](CheckFacts& f) {
         // Both facts are set, so Settings() reports the link and the failed connection as two
         // problems, and the judgement ends there. The words looked for belong to the first of
         // them.
         f.server_cannot_encrypt = true;
         f.connect = Status::Database("connect", "08001", "Unable to connect to data source");
       },
       "the server answers that it cannot encrypt", Verdict::kProblem, 1},
      {"the task query refused",
       [](CheckFacts& f) {
         // Expecting a problem and not a warning means this status has to count as permission
         // denied; Work() gives other failures of the query only a warning.
         f.calls_known = false;
         f.calls_read = Status::Database("task query", "42000", "denied", 229);
       },
       "the task query failed", Verdict::kProblem, 1},
      {"a large Tasks without an index", [](CheckFacts& f) { f.task_rows = kLargeTasks + 1; },
       "CREATE INDEX Tasks_Waiting ON Tasks (Name) WHERE Name = ''", Verdict::kWarning, 0},
      {"a large Tasks with an index",
       [](CheckFacts& f) {
         // One row over the limit would earn a warning if no index existed; with kYes the size is
         // not looked at.
         f.task_rows = kLargeTasks + 1;
         f.name_index = Answer::kYes;
       },
       "an index on Tasks serves", Verdict::kOk, 0},
      {"numbers shared by customers", [](CheckFacts& f) { f.shared_numbers = 2; },
       "2 numbers are held by more than one customer", Verdict::kWarning, 0},
      {"no number shared", [](CheckFacts& f) { f.shared_numbers = 0; },
       "no number is held by more than one customer", Verdict::kOk, 0},
      {"out of time", [](CheckFacts& f) { f.out_of_time = {"tick"}; }, "for want of time: tick",
       Verdict::kWarning, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckFacts facts = Ready();
    c.change(facts);
    const std::vector<Finding> findings = Judge(facts);
    const Finding* found = Saying(findings, c.words);
    // The assertion has to come before the dereference below. It ends the whole test, so the cases
    // after a failing one do not run.
    ASSERT_NE(found, nullptr);
    // One side is made a std::string so that the words are compared by content; two const char*
    // would be compared by address.
    EXPECT_EQ(VerdictWord(found->verdict), std::string(VerdictWord(c.verdict)));
    EXPECT_EQ(ExitCodeOf(findings), c.exit_code);
  }
}

TEST(CheckReportTest, FitsOneScreenAndKeepsWhatIsNotOk) {
  std::vector<Finding> findings;
  // Sixty findings of a line each cannot fit the 40 of kReportLines, so some ok lines have to give
  // way.
  for (int i = 0; i < 60; ++i)
    findings.push_back({Verdict::kOk, "tables", "fine " + std::to_string(i), ""});
  // The problem goes into the middle, so that it cannot survive just by being first or last. Its
  // run of 150 x has no blank and is wider than the 100 columns, which forces a break inside a
  // word.
  findings.insert(findings.begin() + 30,
                  {Verdict::kProblem, "permissions", "the login lacks " + std::string(150, 'x'),
                   "GRANT SELECT ON Tasks TO the agent's login"});
  const std::vector<std::string> lines = ReportLines(findings, Unmarked);
  EXPECT_LE(lines.size(), kReportLines);
  std::string all;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), kReportWidth) << line;
    EXPECT_TRUE(line.rfind("ok ", 0) == 0 || line.rfind("warning ", 0) == 0 ||
                line.rfind("problem ", 0) == 0)
        << line;
    all += line + "\n";
  }
  // The lines are joined by newlines, so this also fails if wrapping splits the statement's words
  // over two lines.
  EXPECT_NE(all.find("GRANT SELECT ON Tasks"), std::string::npos) << all;
  EXPECT_EQ(lines.back().rfind("problem summary: 1 problem,", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find("lines left out"), std::string::npos) << lines.back();
}

TEST(CheckReportTest, AWideLineBreaksAtBlanksWithoutLosingCharacters) {
  // The first part takes 16 bytes of lead, 12 for the six two-byte letters, a blank and 40 a, 69
  // in all. The 60 b and their blank would pass 100 whether bytes or characters are counted, so
  // the break falls at that blank.
  const std::string what = "ğüşıöç " + std::string(40, 'a') + " " + std::string(60, 'b');
  const std::vector<std::string> lines =
      ReportLines({{Verdict::kWarning, "tables", what, ""}}, Unmarked);
  // Two lines come from the finding and the third is the summary. It is asserted because the lines
  // below index into the result.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "warning tables: ğüşıöç " + std::string(40, 'a'));
  // A continuation line repeats the verdict but not the section, and is indented by three blanks.
  EXPECT_EQ(lines[1], "warning   " + std::string(60, 'b'));
}

}  // namespace
