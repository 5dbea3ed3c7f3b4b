/*
 * Drives a StatusPrinter through made-up sequences of agent events and checks what it says, with
 * no database, system log or real clock. The fixture replaces the printer's three outputs with
 * lambdas that keep each line with its priority, keep each system event as a number, and read a
 * clock moved by hand. The tests then call the event methods in the order of the situation they
 * describe, mostly ten seconds apart, so the durations and attempt counts in the expected texts
 * follow from the number of ticks. Expected texts are often whole sentences, so a change of the
 * printer's wording has to be made here too.
 */
#include "agent/status_printer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "utilities/outside_text.h"

namespace {

using std::chrono::seconds;

// A printer whose lines and events are kept, on a clock the test moves.
class StatusPrinterTest : public testing::Test {
 protected:
  // The lambdas below hold the fixture's `this`, so a printer made here writes into the running
  // test's members and must not outlive it. No statement bound is passed, which leaves the default
  // from StatementBounds(): the 30 s that the slow query test expects to read.
  StatusPrinter Printer(bool verbose, bool once = false) {
    StatusPrinter::Output out;
    out.line = [this](Priority p, const std::string& line) {
      // The priority's number leads the line, so one string comparison checks both the priority
      // and the words. In the expected texts 3 goes with failures, 4 with a lost connection and 6
      // with news such as a start or a recovery.
      lines_.push_back(std::to_string(static_cast<int>(p)) + " " + line);
    };
    // Only the event's number is kept, since the words are already checked through lines_. An
    // empty events_ therefore proves that nothing went to the system's log.
    out.system_log = [this](SystemEvent e, Priority, const std::string&) {
      events_.push_back(static_cast<int>(e));
    };
    // Reads now_ at each call instead of copying it, so a printer that already exists sees the
    // clock move with Tick().
    out.now = [this] { return now_; };
    return StatusPrinter(verbose, once, out);
  }
  // Ten seconds a step makes 360 ticks an hour, which is where the loop bounds of 360 and 361 in
  // the tests below come from.
  void Tick() { now_ += seconds(10); }

  // Starts at the clock's zero point and is not reset between the cases of one test. That does no
  // harm, because the expected texts hold durations only, each measured by a printer made for its
  // case.
  Clock::time_point now_{};
  std::vector<std::string> lines_;
  std::vector<int> events_;
  // Stays as constructed; a test that checks the server's or database's name fills an attempt of
  // its own.
  baglanmodul::LinkAttempt attempt_;
};

TEST_F(StatusPrinterTest, ARefusedLoginIsSaidOnceRemindedHourlyAndItsEndSaidOnce) {
  StatusPrinter printer = Printer(false);
  const Status refused = Status::Database("connect", "42000", "Login failed for user 'pos'", 18456);
  // The calls fall at 0 s, 10 s and so on to 5390 s. The first is said at once, the one at 3600 s
  // is the 361st and brings the reminder, and the next reminder would be due at 7200 s, after the
  // last call: two lines in all.
  for (int tick = 0; tick < 540; ++tick, Tick()) printer.ConnectEnded(attempt_, refused);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0],
            "3 cannot connect: the server refused the login (its user or password): [42000] "
            "Login failed for user 'pos'");
  // rfind with position 0 returns 0 only when the line starts with the text, so the rest of the
  // reminder, which repeats the failure, is left open.
  EXPECT_EQ(lines_[1].rfind("3 still failing after 1 h 0 min, 361 attempts: cannot connect", 0), 0u)
      << lines_[1];
  EXPECT_EQ(printer.ServiceStatus(), "not connected: [42000] Login failed for user 'pos'");
  printer.ConnectEnded(attempt_, Status::Ok());
  EXPECT_EQ(lines_.size(), 2u);  // back once a cycle has kept the link
  printer.CycleEnded(1, CycleResult());
  ASSERT_EQ(lines_.size(), 3u);
  // The loop's last Tick leaves the clock at 5400 s, hence 1 h 30 min since the first failure,
  // with all 540 calls counted and not just the two that were said.
  EXPECT_EQ(lines_[2], "6 connected again after 1 h 30 min, 540 failed attempts");
  // The reminder is recorded under the same event as the first line; the recovery has an event of
  // its own.
  EXPECT_EQ(events_, (std::vector<int>{2, 2, 11}));
}

// Each change of what fails is said, and only the change.
TEST_F(StatusPrinterTest, AChangeOfFailureIsSaidAndTheWorkTrackIsApart) {
  StatusPrinter printer = Printer(false);
  CycleResult lost;
  lost.connection_lost = true;
  lost.query = Status::Database("execute", "08S01", "communication link failure");
  // The loss at 0 s starts the outage. The refusals at 10 s and 20 s are a new kind of failure, so
  // the first of them gets a line, but they continue the same outage instead of starting another.
  printer.CycleEnded(1, lost);
  Tick();
  printer.ConnectEnded(attempt_, Status::Database("connect", "08001", "unreachable"));
  Tick();
  printer.ConnectEnded(attempt_, Status::Database("connect", "08001", "unreachable"));
  Tick();
  printer.ConnectEnded(attempt_, Status::Ok());
  CycleResult failing;
  failing.query = Status::Database("execute", "42S02", "Invalid object name 'Tasks'");
  // The first of these cycles, at 30 s, keeps its link although its query fails, and that is
  // enough to end the outage: 30 s and 3 failures. It also starts a separate count for the query,
  // failing at 30, 40 and 50 s and working again at 60 s, which gives the second "30 s, 3 failed
  // attempts".
  for (int tick = 0; tick < 3; ++tick, Tick()) printer.CycleEnded(2 + tick, failing);
  printer.CycleEnded(5, CycleResult());
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "4 connection lost: execute: [08S01] communication link failure; it will "
                        "be opened again at the next tick",
                        "3 cannot connect: [08001] unreachable",
                        "6 connected again after 30 s, 3 failed attempts",
                        "3 task query failed: execute: [42S02] Invalid object name 'Tasks'",
                        "6 the task query works again after 30 s, 3 failed attempts",
                    }));
  EXPECT_EQ(events_, (std::vector<int>{3, 2, 11, 4, 12}));
}

// An hour of ticks that find nothing to do is one line, and the next cycle
// that does something is said again.
TEST_F(StatusPrinterTest, AQuietHourIsOneLineWhenVerbose) {
  StatusPrinter printer = Printer(true);
  CycleResult quiet;
  // Statements run and rows read do not make a cycle busy: these two counts are above zero and it
  // still has to pass as one that found nothing to do.
  quiet.counts.statements = 2;
  quiet.counts.rows_read = 31;
  // Cycle 1 ends at 0 s and cycle 360 at 3590 s, ten seconds short of the hour, so only the first
  // is said. The loop's last Tick brings the clock to 3600 s for cycle 361.
  for (int tick = 1; tick <= 360; ++tick, Tick()) printer.CycleEnded(tick, quiet);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0],
            "6 cycle 1: nothing new; 2 statements, 31 rows read (cycles that find nothing to do "
            "are not shown until one does)");
  printer.CycleEnded(361, quiet);  // an hour after the first
  EXPECT_EQ(lines_.back(), "6 cycles 1 to 361: nothing new");
  CycleResult busy;
  busy.counts.tasks_seen = 3;
  busy.counts.named = 2;
  busy.counts.written = 3;
  busy.counts.statements = 4;
  // One row, so that the expected line also checks the singular "1 row read".
  busy.counts.rows_read = 1;
  printer.CycleEnded(362, busy);
  EXPECT_EQ(lines_.back(), "6 cycle 362: 3 calls, 2 named, 3 written; 4 statements, 1 row read");
  EXPECT_EQ(printer.ServiceStatus(),
            "cycle 362: 3 calls, 2 named, 3 written; 4 statements, 1 row read");
  // Lines that exist only because of --verbose are not recorded in the system's log.
  EXPECT_TRUE(events_.empty());
}

// A run of one cycle says how it ended in one line of its own.
TEST_F(StatusPrinterTest, ARunOfOneCycleLeavesItsFailuresToItsLastLine) {
  StatusPrinter printer = Printer(false, true);
  // In a run of one cycle the refusal is kept, not said, and comes out in OnceEnded ahead of the
  // line on how the run ended.
  printer.SettingsRefused("the settings file x is not read: too large");
  printer.ConnectEnded(attempt_, Status::Database("connect", "28000", "Login failed"));
  EXPECT_TRUE(lines_.empty());
  printer.OnceEnded(AgentEvents::Once::kCannotConnect, attempt_,
                    Status::Database("connect", "28000", "Login failed"), CycleResult());
  EXPECT_EQ(lines_, (std::vector<std::string>{"3 the settings file x is not read: too large",
                                              "3 cannot connect to : the server refused the login "
                                              "(its user or password): [28000] Login failed"}));
  // Nothing is recorded in the system's log either, although outside a run of one cycle a refused
  // login is.
  EXPECT_TRUE(events_.empty());
}

// A link that is opened at every tick and lost again before the cycle ends
// is one failure going on: said once, then hourly, and its end once a cycle
// has kept the link, however the link drops.
TEST_F(StatusPrinterTest, ALinkLostAgainBeforeACycleKeepsItIsOneFailure) {
  const Status lost = Status::Database("execute", "08S01", "communication link failure");
  struct Case {
    const char* how;
    std::function<void(StatusPrinter&)> tick;
  } cases[] = {
      {"under the task query",
       [&](StatusPrinter& p) {
         // The same failure arrives twice, first as a failed step and then within the cycle's
         // result. The step is held until the cycle ends, which is why one line comes out and not
         // two.
         p.StepFailed(lost);
         CycleResult r;
         r.query = lost;
         r.connection_lost = true;
         p.CycleEnded(1, r);
       }},
      {"under a write-back",
       [&](StatusPrinter& p) {
         // Of() gives the same failure under another step's name. The result below carries no
         // failed query, so the reason for the loss can only come from this held step.
         p.StepFailed(lost.Of("write-back"));
         CycleResult r;
         r.connection_lost = true;
         r.counts.tasks_seen = 1;
         p.CycleEnded(1, r);
       }},
      {"while asking which agent works", [&](StatusPrinter& p) { p.LinkLost(lost); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    lines_.clear();
    events_.clear();
    // A new printer for each case, so that attempts and durations start again from nothing.
    StatusPrinter printer = Printer(false);
    printer.ConnectEnded(attempt_, Status::Ok());
    for (int tick = 1; tick <= 6; ++tick) {  // 65 s
      Tick();
      // The first tick uses the link opened before the loop; each later one opens it again. These
      // successes must neither end the failure nor restart its count, as no cycle has kept the
      // link yet.
      if (tick > 1) printer.ConnectEnded(attempt_, Status::Ok());
      c.tick(printer);
    }
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].rfind("4 connection lost", 0), 0u) << lines_[0];
    EXPECT_NE(lines_[0].find("[08S01] communication link failure"), std::string::npos);
    // The first loss came at tick 1, so the hour is full at tick 361, the 361st attempt. Tick 366
    // is only 50 s later and adds no line.
    for (int tick = 7; tick <= 366; ++tick) {  // an hour more
      Tick();
      printer.ConnectEnded(attempt_, Status::Ok());
      c.tick(printer);
    }
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[1].rfind("4 still failing after 1 h 0 min, 361 attempts: connection lost", 0),
              0u)
        << lines_[1];
    Tick();
    printer.ConnectEnded(attempt_, Status::Ok());
    printer.CycleEnded(367, CycleResult());
    ASSERT_EQ(lines_.size(), 3u);
    // The cycle that keeps the link ends at tick 367, 366 ticks or 3660 s after the first loss: 1
    // h 1 min.
    EXPECT_EQ(lines_[2], "6 connected again after 1 h 1 min, 366 failed attempts");
    EXPECT_EQ(events_, (std::vector<int>{3, 3, 11}));
  }
}

// A task query cut by the statements' bound is slow, not a lost link,
// whether the server then dropped the link (it did not answer the driver's
// cancel, and the agent connects again) or kept it.
TEST_F(StatusPrinterTest, ATaskQueryPastItsBoundIsSaidOnceAsSlow) {
  const Status cut = Status::Database("execute", "HYT00", "Query timeout expired");
  for (const bool link_dropped : {true, false}) {
    SCOPED_TRACE(link_dropped ? "link dropped" : "link kept");
    lines_.clear();
    events_.clear();
    StatusPrinter printer = Printer(false);
    printer.ConnectEnded(attempt_, Status::Ok());
    CycleResult slow;
    slow.query = cut;
    // Even with the link reported as lost, the query's timeout decides the wording: no "connection
    // lost" line is expected, and no "connected again" either.
    slow.connection_lost = true;
    for (int tick = 1; tick <= 6; ++tick) {
      Tick();
      if (link_dropped && tick > 1) printer.ConnectEnded(attempt_, Status::Ok());
      printer.StepFailed(cut);
      printer.CycleEnded(tick, slow);
    }
    Tick();
    // Six failures from the first tick to the sixth, then a success on the seventh: 60 s, written
    // as "1 min 0 s".
    printer.CycleEnded(7, CycleResult());
    EXPECT_EQ(lines_, (std::vector<std::string>{
                          "3 the task query takes longer than 30 s, the bound of a statement",
                          "6 the task query works again after 1 min 0 s, 6 failed attempts",
                      }));
    EXPECT_EQ(events_, (std::vector<int>{4, 12}));
  }
  lines_.clear();
  StatusPrinter once = Printer(false, true);
  CycleResult slow;
  slow.query = cut;
  slow.connection_lost = true;
  // In a run of one cycle neither this call nor CycleEnded says anything; the slow query is put
  // into words once, by OnceEnded.
  once.StepFailed(cut);
  once.CycleEnded(1, slow);
  once.OnceEnded(AgentEvents::Once::kQueryFailed, attempt_, Status::Ok(), slow);
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "3 the task query takes longer than 30 s, the bound of a statement"}));
}

// A right the login lacks is one line naming the right, the table and what
// to grant, with the server's words; once per change, whatever else the
// cycle counted, and in a run of one cycle its last line.
TEST_F(StatusPrinterTest, AMissingRightIsOneLineNamingWhatToGrant) {
  // Builds the result of a cycle stopped by a missing right. The 50 calls and the one failure are
  // there to show that such counts do not get into the line or add a second one.
  const auto lacking = [](const char* right, const char* table, const Status& refusal) {
    CycleResult r;
    r.counts.tasks_seen = 50;
    r.counts.failures = 1;
    r.first_failure = refusal;
    r.missing = {right, table, refusal};
    // Only a refused read of Tasks fails the task query itself; the other rights are missed later
    // in the cycle, and the query stays good. The std::string wrapping matters, since == on two
    // const char* would compare addresses.
    if (std::string(right) == "SELECT" && std::string(table) == "Tasks") r.query = refusal;
    return r;
  };
  const Status entities = Status::Database(
      "execute", "42000",
      "The SELECT permission was denied on the object 'Entities', database 'pos', schema 'dbo'.",
      229);
  const Status update = Status::Database("execute", "42501", "permission denied for table tasks");
  const Status tasks = Status::Database("execute", "42000", "permission denied for table tasks");
  StatusPrinter printer = Printer(false);
  // One cycle each 10 s, starting at 10 s. A repeated right adds no line, a different one does,
  // and the clean cycle at 60 s ends a single failure of 50 s and 5 attempts, whichever right was
  // lacking in between.
  for (const CycleResult& r :
       {lacking("SELECT", "Entities", entities), lacking("SELECT", "Entities", entities),
        lacking("UPDATE", "Tasks", update), lacking("UPDATE", "Tasks", update),
        lacking("SELECT", "Tasks", tasks), CycleResult()}) {
    Tick();
    printer.CycleEnded(1, r);
  }
  EXPECT_EQ(lines_,
            (std::vector<std::string>{
                "3 the login may not read Entities (SELECT permission denied): grant it SELECT on "
                "Entities; until then calls get their caller but no name ([42000] The SELECT "
                "permission was denied on the object 'Entities', database 'pos', schema 'dbo'.)",
                "3 the login may not update Tasks (UPDATE permission denied): grant it UPDATE on "
                "Tasks; until then no call is completed ([42501] permission denied for table "
                "tasks)",
                "3 the login may not read Tasks (SELECT permission denied): grant it SELECT on "
                "Tasks; until then no call is read ([42000] permission denied for table tasks)",
                "6 the task query works again after 50 s, 5 failed attempts",
            }));
  // The refused read of Tasks is recorded as 4, the event of a failed task query, while the other
  // two rights are recorded as 5.
  EXPECT_EQ(events_, (std::vector<int>{5, 5, 4, 12}));

  lines_.clear();
  StatusPrinter once = Printer(false, true);
  const CycleResult r = lacking("SELECT", "Entities", entities);
  once.CycleEnded(1, r);
  once.OnceEnded(AgentEvents::Once::kStepsFailed, attempt_, Status::Ok(), r);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].rfind("3 the login may not read Entities (SELECT permission denied)", 0), 0u)
      << lines_[0];
}

// With --verbose every failure is said once, in a long run and in a run of
// one cycle alike; a step's failure that did not end the cycle keeps its line.
// Without --verbose a till still tells its story, once per change: how it
// started, whether it works or waits, a takeover, and an outage with its
// length from the link's loss to its return, though a waiting till runs no
// cycle.
TEST_F(StatusPrinterTest, AWaitingTillSaysItsStartItsOutageAndItsTakeover) {
  StatusPrinter printer = Printer(false);
  baglanmodul::LinkAttempt how;
  // Outside() wraps text that comes from elsewhere, and the expected lines are compared after
  // Unmarked(), so they can be written as plain text.
  how.server = Outside("db.example,1433");
  how.database = Outside("pos");
  printer.Started("/etc/pos.txt", true, true, how);
  printer.ConnectEnded(how, Status::Ok());
  printer.RoleChanged(WorkTurn::Role::kUnknown, WorkTurn::Role::kWaiting, Status::Ok());
  for (int tick = 0; tick < 3; ++tick, Tick())
    printer.RoleChanged(WorkTurn::Role::kWaiting, WorkTurn::Role::kWaiting, Status::Ok());
  // The outage begins here, 30 s into the test; the four refused connections at 40 to 70 s bring
  // it to 5 failures.
  printer.LinkLost(Status::Database("work lock", "08S01", "communication link failure"));
  for (int tick = 0; tick < 4; ++tick) {
    Tick();
    printer.ConnectEnded(how, Status::Database("connect", "08001", "unreachable"));
  }
  Tick();
  printer.ConnectEnded(how, Status::Ok());
  // A link opened again starts from an unknown role, yet "waiting" is not said twice because it
  // was the role last said. An answer about the role also counts as keeping the link: the outage
  // ends here at 80 s, after 50 s, and not at the cycle ten seconds later.
  printer.RoleChanged(WorkTurn::Role::kUnknown, WorkTurn::Role::kWaiting, Status::Ok());
  Tick();
  printer.RoleChanged(WorkTurn::Role::kWaiting, WorkTurn::Role::kWorking, Status::Ok());
  printer.CycleEnded(1, CycleResult());
  std::vector<std::string> said;
  for (const std::string& line : lines_) said.push_back(Unmarked(line));
  EXPECT_EQ(said, (std::vector<std::string>{
                      "6 started in server mode, database pos on db.example,1433; settings from "
                      "/etc/pos.txt",
                      "6 another agent works on this database; waiting",
                      "4 connection lost while asking which agent works on the database: work "
                      "lock: [08S01] communication link failure",
                      "3 cannot connect: [08001] unreachable",
                      "6 connected again after 50 s, 5 failed attempts",
                      "6 the other agent stopped: this agent works on this database now",
                  }));
  EXPECT_EQ(events_, (std::vector<int>{21, 22, 3, 2, 11, 22}));
}

// A changed settings file is said in one line, without its content; a
// missing one is said as missing, not as what local mode would need.
TEST_F(StatusPrinterTest, SettingsAreSaidByWhereTheyComeFromNeverByWhatTheyHold) {
  StatusPrinter printer = Printer(false);
  baglanmodul::LinkAttempt how;
  // Neither found nor remote: the line names local mode and the path where no file is, and says
  // nothing of a connection.
  printer.Started("/pos/KeloSettings.txt", false, false, how);
  // The flag tells whether the connection string changed; the path is the same in both calls, so
  // only the flag changes the words.
  printer.SettingsChanged("/pos/KeloSettings.txt", true);
  printer.SettingsChanged("/pos/KeloSettings.txt", false);
  std::vector<std::string> said;
  for (const std::string& line : lines_) said.push_back(Unmarked(line));
  EXPECT_EQ(said, (std::vector<std::string>{
                      "6 started in local mode; there is no settings file at "
                      "/pos/KeloSettings.txt",
                      "6 the settings file /pos/KeloSettings.txt changed and was read again: the "
                      "agent connects with its new connection string",
                      "6 the settings file /pos/KeloSettings.txt changed and was read again; its "
                      "connection string is the same",
                  }));
}

// Each case plays its events on a new verbose printer and compares the full list of lines, so a
// failure said twice, or in the wrong order, shows up. Several situations come in pairs, as a long
// run and as a run of one cycle, where the failure that ended it moves to OnceEnded's line.
TEST_F(StatusPrinterTest, EachFailureIsSaidOnceWhenVerbose) {
  const Status missing = Status::Database("execute", "42S02", "Invalid object name 'Tasks'");
  const Status refused = Status::Database("connect", "28000", "Login failed for user 'pos'");
  const Status lost = Status::Database("write-back", "08S01", "communication link failure");
  const Status value = Status::Database("write-back", "22001", "the table refused a value");
  CycleResult query_failed;
  query_failed.query = missing;
  CycleResult link_lost;
  link_lost.connection_lost = true;
  link_lost.counts.tasks_seen = 2;
  link_lost.counts.failures = 1;
  // The first failure is the refused value, not the lost link, which is not in the count of 1
  // either; the last line of a run of one cycle adds it after "then".
  link_lost.first_failure = value;
  using Once = AgentEvents::Once;
  struct Case {
    const char* what;
    bool once;
    std::function<void(StatusPrinter&)> events;
    std::vector<std::string> said;
  } cases[] = {
      {"a failed task query",
       false,
       [&](StatusPrinter& p) {
         p.StepFailed(missing);
         p.CycleEnded(1, query_failed);
       },
       {"3 task query failed: execute: [42S02] Invalid object name 'Tasks'",
        "6 cycle 1: nothing new; 0 statements, 0 rows read"}},
      {"a failed task query, once",
       true,
       [&](StatusPrinter& p) {
         p.StepFailed(missing);
         p.CycleEnded(1, query_failed);
         p.OnceEnded(Once::kQueryFailed, attempt_, Status::Ok(), query_failed);
       },
       {"6 cycle 1: nothing new; 0 statements, 0 rows read",
        "3 the task query failed: execute: [42S02] Invalid object name 'Tasks'"}},
      {"a refused connection",
       false,
       [&](StatusPrinter& p) { p.ConnectEnded(attempt_, refused); },
       {"6 connection string: ",
        "3 cannot connect: the server refused the login (its user or password): [28000] Login "
        "failed for user 'pos'"}},
      {"a refused connection, once",
       true,
       [&](StatusPrinter& p) {
         p.ConnectEnded(attempt_, refused);
         p.OnceEnded(Once::kCannotConnect, attempt_, refused, CycleResult());
       },
       {"6 connection string: ",
        "3 cannot connect to : the server refused the login (its user or password): [28000] "
        "Login failed for user 'pos'"}},
      {"a skipped step, then the link lost",
       false,
       [&](StatusPrinter& p) {
         p.StepFailed(value);
         // A second failed step shows that the first did not end the cycle, so the held one is now
         // said as skipped. This one is held in its turn and becomes the reason in the "connection
         // lost" line.
         p.StepFailed(lost);
         p.CycleEnded(1, link_lost);
       },
       {"3 step skipped: write-back: [22001] the table refused a value",
        "6 cycle 1: 2 calls, 1 failure; 0 statements, 0 rows read",
        "4 connection lost: write-back: [08S01] communication link failure; it will be opened "
        "again at the next tick"}},
      {"a skipped step, then the link lost, once",
       true,
       [&](StatusPrinter& p) {
         p.StepFailed(value);
         p.StepFailed(lost);
         p.CycleEnded(1, link_lost);
         p.OnceEnded(Once::kStepsFailed, attempt_, Status::Ok(), link_lost);
       },
       {"3 step skipped: write-back: [22001] the table refused a value",
        "6 cycle 1: 2 calls, 1 failure; 0 statements, 0 rows read",
        "3 1 failures among 2 calls; the first: write-back: [22001] the table refused a value; "
        "then the connection was lost: write-back: [08S01] communication link failure"}},
      {"the link lost before the cycle, once",
       true,
       [&](StatusPrinter& p) {
         // Silent in a run of one cycle even when verbose; the reason is kept for the kLostBefore
         // line.
         p.LinkLost(lost.Of("work lock"));
         p.OnceEnded(Once::kLostBefore, attempt_, Status::Ok(), CycleResult());
       },
       {"3 the connection was lost before the cycle: work lock: [08S01] communication link "
        "failure"}},
      {"a refused settings file, once",
       true,
       [&](StatusPrinter& p) {
         p.SettingsRefused("the settings file x is not read: too large");
         // The run itself went well, and with --verbose kDone adds no line here, so the kept
         // refusal is the only one.
         p.OnceEnded(Once::kDone, attempt_, Status::Ok(), CycleResult());
       },
       {"3 the settings file x is not read: too large"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines_.clear();
    StatusPrinter printer = Printer(true, c.once);
    c.events(printer);
    EXPECT_EQ(lines_, c.said);
  }
}

}  // namespace
