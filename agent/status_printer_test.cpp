#include "agent/status_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::seconds;

// A printer whose lines and events are kept, on a clock the test moves.
class StatusPrinterTest : public testing::Test {
 protected:
  StatusPrinter Printer(bool verbose, bool once = false) {
    StatusPrinter::Output out;
    out.line = [this](Priority p, const std::string& line) {
      lines_.push_back(std::to_string(static_cast<int>(p)) + " " + line);
    };
    out.system_log = [this](SystemEvent e, Priority, const std::string&) {
      events_.push_back(static_cast<int>(e));
    };
    out.now = [this] { return now_; };
    return StatusPrinter(verbose, once, out);
  }
  void Tick() { now_ += seconds(10); }

  Clock::time_point now_{};
  std::vector<std::string> lines_;
  std::vector<int> events_;
  baglanmodul::LinkAttempt attempt_;
};

TEST_F(StatusPrinterTest, ARefusedLoginIsSaidOnceRemindedHourlyAndItsEndSaidOnce) {
  StatusPrinter printer = Printer(false);
  const Status refused = Status::Database("connect", "42000", "Login failed for user 'pos'", 18456);
  for (int tick = 0; tick < 540; ++tick, Tick()) printer.ConnectEnded(attempt_, refused);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0],
            "3 cannot connect: the server refused the login (its user or password): [42000] "
            "Login failed for user 'pos'");
  EXPECT_EQ(lines_[1].rfind("3 still failing after 1 h 0 min, 361 attempts: cannot connect", 0), 0u)
      << lines_[1];
  printer.ConnectEnded(attempt_, Status::Ok());
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(lines_[2], "6 connected again after 1 h 30 min, 540 failed attempts");
  EXPECT_EQ(events_, (std::vector<int>{2, 2, 11}));
  EXPECT_EQ(printer.ServiceStatus(), "not connected: [42000] Login failed for user 'pos'");
}

// Each change of what fails is said, and only the change.
TEST_F(StatusPrinterTest, AChangeOfFailureIsSaidAndTheWorkTrackIsApart) {
  StatusPrinter printer = Printer(false);
  CycleResult lost;
  lost.connection_lost = true;
  lost.query = Status::Database("execute", "08S01", "communication link failure");
  printer.CycleEnded(1, lost);
  Tick();
  printer.ConnectEnded(attempt_, Status::Database("connect", "08001", "unreachable"));
  Tick();
  printer.ConnectEnded(attempt_, Status::Database("connect", "08001", "unreachable"));
  Tick();
  printer.ConnectEnded(attempt_, Status::Ok());
  CycleResult failing;
  failing.query = Status::Database("execute", "42S02", "Invalid object name 'Tasks'");
  for (int tick = 0; tick < 3; ++tick, Tick()) printer.CycleEnded(2 + tick, failing);
  printer.CycleEnded(5, CycleResult());
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "4 connection lost; it will be opened again at the next tick",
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
  quiet.counts.statements = 2;
  quiet.counts.rows_read = 31;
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
  busy.counts.rows_read = 1;
  printer.CycleEnded(362, busy);
  EXPECT_EQ(lines_.back(), "6 cycle 362: 3 calls, 2 named, 3 written; 4 statements, 1 row read");
  EXPECT_EQ(printer.ServiceStatus(),
            "cycle 362: 3 calls, 2 named, 3 written; 4 statements, 1 row read");
  EXPECT_TRUE(events_.empty());
}

// A run of one cycle says how it ended in one line of its own.
TEST_F(StatusPrinterTest, ARunOfOneCycleLeavesItsFailuresToItsLastLine) {
  StatusPrinter printer = Printer(false, true);
  printer.SettingsRefused("the settings file x is not read: too large");
  printer.ConnectEnded(attempt_, Status::Database("connect", "28000", "Login failed"));
  EXPECT_TRUE(lines_.empty());
  printer.OnceEnded(AgentEvents::Once::kCannotConnect, attempt_,
                    Status::Database("connect", "28000", "Login failed"), CycleResult());
  EXPECT_EQ(lines_, (std::vector<std::string>{"3 the settings file x is not read: too large",
                                              "3 cannot connect to : [28000] Login failed"}));
  EXPECT_TRUE(events_.empty());
}

}  // namespace
