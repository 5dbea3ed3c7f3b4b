// The agent at rest: its memory over a thousand cycles, and the CPU it uses
// between ticks. Prints figures; run it with scripts/benchmark.sh.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "agent/mutfaknotgonder.h"
#include "testing/process.h"
#include "testing/settings_file.h"
#include "testing/sqlite_database.h"
#include "utilities/utf8.h"

namespace {

// A field of /proc/self/status in kB, such as VmRSS or VmHWM.
long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// User and system CPU time of process `pid`, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 13; ++i) fields >> skip;  // fields 3 to 13
  fields >> utime >> stime;
  return utime + stime;
}

}  // namespace

int main() {
  utf8::UseUtf8Locale();
  SqliteDatabase fixture;
  fixture.Exec(
      "INSERT INTO Entities (Name, CustomData) WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL "
      "SELECT x + 1 FROM s WHERE x < 1000) SELECT 'Customer ' || x, '{\"Phone\":\"05' || "
      "printf('%09d', x) || '\"}' FROM s");
  // Strangers' calls: never named, so every cycle visits them again.
  fixture.Exec(
      "INSERT INTO Tasks (Name, CustomData, StartDate) WITH RECURSIVE s(x) AS (SELECT 1 UNION "
      "ALL SELECT x + 1 FROM s WHERE x < 100) SELECT '', '{\"Source\":\"Zorvik\",\"V\":\"06' || "
      "printf('%09d', x) || '\"}', '2026-12-12 12:00:00' FROM s");
  Options options;
  options.settings_path = fixture.path() + ".settings";
  WriteSettingsFile(options.settings_path, fixture.connection_string());

  std::printf("memory of the agent over 1000 cycles (100 pending calls, 1000 customers):\n");
  std::printf("%8s %10s\n", "cycles", "RSS kB");
  Mutfaknotgonder agent(options);
  agent.Load();
  for (int cycle = 1; cycle <= 1000; ++cycle) {
    agent.Timer1Tick();
    if (cycle == 1 || cycle == 10 || cycle == 100 || cycle == 500 || cycle == 1000)
      std::printf("%8d %10ld\n", cycle, StatusKb("VmRSS"));
  }
  agent.Unload();
  std::printf("peak RSS: %ld kB (this process, with the test database's own work)\n\n",
              StatusKb("VmHWM"));

  std::printf("the agent program between ticks:\n");
  const std::string errors = fixture.path() + ".stderr";
  Process program(AGENT_BINARY, {"--settings", options.settings_path}, errors);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // start-up
  const pid_t pid = program.pid();
  const long before = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const long after = CpuTicks(pid);
  long resident = -1;
  {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) resident = std::stol(line.substr(6));
  }
  program.Signal(SIGTERM);
  int code = -1;
  program.Wait(std::chrono::milliseconds(5000), &code);
  std::printf("CPU used in 5 s idle: %ld ticks of 1/%ld s; resident: %ld kB; exit code %d\n",
              after - before, sysconf(_SC_CLK_TCK), resident, code);
  return 0;
}
