// What one statement may bring holds the agent's memory: a server that sends
// rows without end, or a value of 60 MB, costs a bounded read, one failed
// task query said once, and --once exits 1.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "testing/call_data.h"
#include "testing/endless_rows_server.h"
#include "testing/engine_test.h"
#include "testing/process.h"
#include "testing/settings_file.h"
#include "utilities/ascii.h"

namespace {

using std::chrono::seconds;

// Far below what the agent held before its reads were bounded (7 GB and
// growing against endless rows; 303 MB for one value of 60 MB).
constexpr long kPeakResidentKib = 256 * 1024;

// `odbc` with its Port value replaced by `port`.
std::string WithPort(const std::string& odbc, int port) {
  const size_t at = odbc.find(";Port=");
  const size_t end = odbc.find(';', at + 1);
  return odbc.substr(0, at) + ";Port=" + std::to_string(port) +
         (end == std::string::npos ? "" : odbc.substr(end));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class StatementBoundsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (NotSetUp()) return;
    fixture_->AddEntity(1, Value("Ayşe"), Value("5551234"));
    fixture_->AddTask(1, Value(""), Value(Call("5551234")));
    settings_ = dir_.File("settings.txt");
    stderr_ = dir_.File("stderr.txt");
  }
  // Runs --once against `connection_string`; its exit code, or -1 when it
  // ran past 100 s.
  int Once(const std::string& connection_string, long* peak_kib, seconds* took) {
    WriteSettingsFile(settings_, connection_string);
    const auto start = std::chrono::steady_clock::now();
    Process agent(AGENT_BINARY, {"--once", "--settings", settings_}, stderr_);
    int code = -1;
    if (!agent.Wait(std::chrono::milliseconds(100000), &code)) return -1;
    *took = std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now() - start);
    *peak_kib = agent.peak_resident_kib();
    return code;
  }

  TempDir dir_;
  std::string settings_, stderr_;
};

TEST_P(StatementBoundsTest, AServerThatSendsRowsWithoutEndCostsABoundedRead) {
  if (GetParam() != Engine::kSqlServer) GTEST_SKIP() << "the endless server speaks TDS";
  if (!OutsideSqlServer().empty()) GTEST_SKIP() << "relays the SQL Server-compatible server";
  EndlessRowsServer server(std::stoi(ConnectionStringValue(fixture_->connection_string(), "Port")),
                           "* from Tasks with (readpast");
  ASSERT_TRUE(server.ok()) << server.error();
  long peak_kib = 0;
  seconds took{};
  const int code = Once(WithPort(fixture_->connection_string(), server.port()), &peak_kib, &took);
  const std::string errors = ReadFile(stderr_);
  EXPECT_EQ(code, 1) << errors << server.failure();
  RecordProperty("peak_resident_kib", std::to_string(peak_kib));
  RecordProperty("rows_sent", std::to_string(server.rows_sent()));
  EXPECT_LT(peak_kib, kPeakResidentKib) << server.rows_sent() << " rows sent";
  // Bounded by the rows it keeps, not by a wall clock.
  EXPECT_LT(took, seconds(30)) << server.rows_sent() << " rows sent";
  EXPECT_GT(server.rows_sent(), 100000u) << errors << server.failure();
  EXPECT_EQ(server.cancels(), 1) << server.failure();
  EXPECT_EQ(Count(errors, "one statement may keep; the statement was abandoned"), 1u) << errors;
}

// The same value in every engine's SQL: the call, then 60 000 000 x's.
std::string SixtyMegabyteCall(Engine engine) {
  switch (engine) {
    case Engine::kSqlite:
      return "UPDATE Tasks SET CustomData = CustomData || "
             "replace(hex(zeroblob(30000000)), '0', 'x')";
    case Engine::kPostgres:
      return "UPDATE Tasks SET CustomData = CustomData || repeat('x', 60000000)";
    case Engine::kSqlServer:
      break;
  }
  return "UPDATE Tasks SET CustomData = CustomData + replicate(cast(N'x' as nvarchar(max)), "
         "60000000)";
}

TEST_P(StatementBoundsTest, AValueOfSixtyMegabytesIsRefusedWithoutHoldingItSeveralTimes) {
  fixture_->Exec(SixtyMegabyteCall(GetParam()));
  long peak_kib = 0;
  seconds took{};
  EXPECT_EQ(Once(fixture_->connection_string(), &peak_kib, &took), 1) << ReadFile(stderr_);
  const std::string errors = ReadFile(stderr_);
  RecordProperty("peak_resident_kib", std::to_string(peak_kib));
  // The drivers hold the value whole before handing out any of it: FreeTDS
  // once as it came (UTF-16), the test engines' drivers once more converted
  // to UTF-16. The agent adds no copy of its own: 303 MB became 124 MB on
  // the product's road, and 75 MB once the wire bounds what one row brings.
#ifndef __SANITIZE_ADDRESS__
  // AddressSanitizer's own bookkeeping triples a large value's cost.
  if (GetParam() == Engine::kSqlServer) {
    EXPECT_LT(peak_kib, 100 * 1024) << errors;
  }
#endif
  // On SQL Server the value, 120 MB in UTF-16, passes the most one row may
  // bring on the wire before the driver hands any of it out: the link is cut
  // there, before the driver holds more.
  if (GetParam() == Engine::kSqlServer)
    EXPECT_EQ(Count(AsciiLower(errors), "sent more than 64 mib for one row"), 1u) << errors;
  else
    EXPECT_EQ(Count(AsciiLower(errors), "column customdata is larger than the 16 mib"), 1u)
        << errors;
  EXPECT_EQ(errors.find("xxxxxxxx"), std::string::npos);
  EXPECT_EQ(fixture_->Task(1), "|<null>|<null>");  // left as it was
}

// What the agent keeps of the customers is bounded by the agent, not by what
// the server sends: a hundred customers of a million digits each are kept
// without their digits, searched for on the server, and the call is named.
TEST_P(StatementBoundsTest, CustomersOfAMillionDigitsEachCostTheCopyLittle) {
  for (int id = 2; id <= 100; ++id) fixture_->AddEntity(id, Value("Veli"), Value("8"));
  switch (GetParam()) {
    case Engine::kSqlite:
      fixture_->Exec(
          "UPDATE Entities SET CustomData = CustomData || ' ' || "
          "replace(hex(zeroblob(500000)), '0', '8')");
      break;
    case Engine::kPostgres:
      fixture_->Exec("UPDATE Entities SET CustomData = CustomData || ' ' || repeat('8', 1000000)");
      break;
    case Engine::kSqlServer:
      fixture_->Exec(
          "UPDATE Entities SET CustomData = CustomData + ' ' + "
          "replicate(cast('8' as varchar(max)), 1000000)");
      break;
  }
  long peak_kib = 0;
  seconds took{};
  EXPECT_EQ(Once(fixture_->connection_string(), &peak_kib, &took), 0) << ReadFile(stderr_);
  RecordProperty("peak_resident_kib", std::to_string(peak_kib));
#ifndef __SANITIZE_ADDRESS__
  // The test engines' drivers hold a whole result of 100 MB at once; FreeTDS
  // hands the rows out one by one, as SQL Server's own drivers do.
  if (GetParam() == Engine::kSqlServer) {
    EXPECT_LT(peak_kib, 96 * 1024);
  }
#endif
  EXPECT_EQ(fixture_->Task(1), "Ayşe|5551234|14:35:12");
}

INSTANTIATE_TEST_SUITE_P(Engines, StatementBoundsTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

}  // namespace
