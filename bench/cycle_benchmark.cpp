// What the agent's cycles cost the database and the machine against the
// literal way (the customer lookup built as new SQL text for every call,
// opened and closed each time, every customer searched for every caller in
// every cycle): the first cycle over a backlog of waiting calls, then steady
// cycles with nothing changed and with a few customers changed. Prints a
// table per size, then one of a steady tick as Tasks grows over the years,
// with the bytes the server sent and the agent program's own memory; run it
// with scripts/benchmark.sh.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "customers/like_pattern.h"
#include "database/connection.h"
#include "database/recordset.h"
#include "enrichment/cycle.h"
#include "enrichment/parse_json.h"
#include "enrichment/text.h"
#include "testing/notify_socket.h"
#include "testing/pos_schema.h"
#include "testing/process.h"
#include "testing/settings_file.h"
#include "testing/silent_proxy.h"
#include "testing/temp_dir.h"
#include "utilities/ascii.h"
#include "utilities/utf8.h"

namespace {

struct Figures {
  double wall_ms = 0, cpu_ms = 0;
  uint64_t statements = 0, rows_read = 0, customer_rows = 0, rows_written = 0, searches = 0;
};

double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void Check(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "benchmark: %s: %s\n", what, s.ToString().c_str());
    std::exit(1);
  }
}

// M customers with phone numbers "05" + nine digits, the x-th holding x.
// SQL Server: the numbers 1 to the bound parameter (at most a million) as x,
// and `n` as nine digits.
std::string SqlServerSeries() {
  const std::string digits = "(VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9))";
  return "SELECT x FROM (SELECT a.n + 10 * b.n + 100 * c.n + 1000 * d.n + 10000 * e.n + 100000 * "
         "f.n + 1 AS x FROM " +
         digits + " AS a(n), " + digits + " AS b(n), " + digits + " AS c(n), " + digits +
         " AS d(n), " + digits + " AS e(n), " + digits + " AS f(n)) AS s WHERE x <= CAST(? AS int)";
}
std::string SqlServerPad(const std::string& n) {
  return "RIGHT('000000000' + CAST(" + n + " AS varchar(9)), 9)";
}

// The engine's text for the numbers 1 to the bound parameter as x, for
// joining texts, and for `n` as nine digits.
std::string Series(Dialect d) {
  if (d == Dialect::kSqlServer) return SqlServerSeries();
  return d == Dialect::kSqlite ? "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s "
                                 "WHERE x < CAST(? AS INTEGER)) SELECT x FROM s"
                               : "SELECT x FROM generate_series(1, CAST(? AS INTEGER)) AS s(x)";
}
std::string Cat(Dialect d) {
  return d == Dialect::kSqlServer ? " + " : " || ";
}
std::string Pad(Dialect d, const std::string& n) {
  return d == Dialect::kSqlServer ? SqlServerPad(n)
         : d == Dialect::kSqlite  ? "printf('%09d', " + n + ")"
                                  : "lpad(CAST(" + n + " AS TEXT), 9, '0')";
}

// The same rows on SQL Server, in its own dialect and with the POS's types.
void SeedSqlServer(Connection& db, long customers) {
  Check(db.Execute("DROP TABLE IF EXISTS Tasks"), "drop");
  Check(db.Execute("DROP TABLE IF EXISTS Entities"), "drop");
  for (const std::string& sql : PosSchema(Engine::kSqlServer)) Check(db.Execute(sql), "schema");
  const std::string series = SqlServerSeries();
  const auto pad = SqlServerPad;
  Check(db.Execute("INSERT INTO Entities (Name, CustomData) SELECT 'Customer ' + CAST(x AS "
                   "varchar(9)), '{\"Phone\":\"05' + " +
                       pad("x") +
                       " + '\",\"Address\":\"Street ' + CAST(x AS varchar(9)) + '\"}' FROM (" +
                       series + ") AS n",
                   {Value(std::to_string(customers))}),
        "seed customers");
}

void Seed(Connection& db, long customers) {
  if (db.dialect() == Dialect::kSqlServer) return SeedSqlServer(db, customers);
  Check(db.Execute("DROP TABLE IF EXISTS Tasks"), "drop");
  Check(db.Execute("DROP TABLE IF EXISTS Entities"), "drop");
  const Dialect d = db.dialect();
  for (const std::string& sql :
       PosSchema(d == Dialect::kSqlite ? Engine::kSqlite : Engine::kPostgres))
    Check(db.Execute(sql), "schema");
  Check(db.Execute("INSERT INTO Entities (Name, CustomData) SELECT 'Customer ' || x, "
                   "'{\"Phone\":\"05' || " +
                       Pad(d, "x") +
                       " || '\",\"Address\":\"Street ' || x || '\"}' "
                       "FROM (" +
                       Series(d) + ") AS n",
                   {Value(std::to_string(customers))}),
        "seed customers");
}

void Reset(Connection& db) {
  Check(db.Execute("UPDATE Tasks SET Name = '', State = NULL, StateLog = NULL"), "reset");
}

// The cycle read literally: a new lookup text per task, opened and closed each time.
Figures Baseline(Connection& db) {
  Figures f;
  const uint64_t statements = db.statements_sent(), rows = db.rows_fetched();
  Recordset tasks, lookup;
  tasks.SetTable("Tasks");
  Check(tasks.Open(db, kTaskQuery), "tasks");
  uint64_t visited = 0;
  for (; !tasks.Eof(); tasks.MoveNext()) {
    ++visited;
    const std::string caller = Trim(ParseJSON(tasks.Field("CustomData").text(), "V"));
    // The literal way ignores every failure, as the original program does.
    (void)tasks.Set("State", Value(caller));
    (void)tasks.Set("StateLog", TimeOfDay(tasks.Field("StartDate")));
    if (!caller.empty()) {
      std::string literal;
      for (char c : EscapeLike(caller))
        literal += c == '\'' ? std::string("''") : std::string(1, c);
      const std::string sql = db.dialect() == Dialect::kSqlServer
                                  ? "select top 1 * from Entities  where   CustomData  Like '%" +
                                        literal + "%' escape '\\'"
                                  : "select * from Entities where CustomData like '%" + literal +
                                        "%' escape '\\' limit 1";
      ++f.searches;
      if (lookup.Open(db, sql).ok() && lookup.RecordCount() > 0)
        (void)tasks.Set("Name", Value(Trim(lookup.Field("Name").text())));
      lookup.Close();
    }
    // Update sends nothing when no value differs: such a row is not written.
    const bool changes = tasks.HasChanges();
    if (tasks.Update().ok() && changes) ++f.rows_written;
  }
  f.statements = db.statements_sent() - statements;
  f.rows_read = db.rows_fetched() - rows;
  f.customer_rows = f.rows_read - visited;
  return f;
}

template <typename Run>
Figures Measure(Run run) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = CpuMs();
  Figures f = run();
  f.cpu_ms = CpuMs() - cpu;
  f.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return f;
}

double Ratio(double ours, double base) {
  return base > 0 ? ours / base : 1.0;
}

// `calls` waiting calls, each from its own caller: the first `known` from
// customers, the others from callers no customer matches.
void SeedCalls(Connection& db, long calls, long known, long customers) {
  const Dialect d = db.dialect();
  const std::string cat = Cat(d);
  const std::string caller = "CASE WHEN x <= " + std::to_string(known) + " THEN '05'" + cat +
                             Pad(d, "x * 97 % " + std::to_string(customers) + " + 1") +
                             " ELSE '07'" + cat + Pad(d, "x") + " END";
  Check(db.Execute("INSERT INTO Tasks (Name, CustomData, StartDate) SELECT '', "
                   "'{\"Source\":\"Zorvik\",\"V\":\"'" +
                       cat + caller + cat + "'\"}', '2026-12-12 12:00:00' FROM (" + Series(d) +
                       ") AS n",
                   {Value(std::to_string(calls))}),
        "seed calls");
}

Figures CycleFigures(Connection& db, CycleMemory* memory) {
  return Measure([&] {
    CycleResult r = RunCycle(db, nullptr, memory);
    Check(r.query, "cycle");
    Figures f;
    f.statements = r.counts.statements;
    f.rows_read = r.counts.rows_read;
    f.customer_rows = r.counts.rows_read - r.counts.tasks_seen;
    f.rows_written = r.counts.written;
    f.searches = r.counts.lookups + r.counts.searches;
    return f;
  });
}

void PrintRow(const char* way, const Figures& f, const Figures* literal) {
  if (f.cpu_ms < 0) {  // only the wall time is known
    std::printf("%-36s | %10.1f %9s %7s %9s %9s %7s %8s | %7.3f %7s\n", way, f.wall_ms, "-", "-",
                "-", "-", "-", "-", literal ? Ratio(f.wall_ms, literal->wall_ms) : 0.0, "-");
    return;
  }
  std::printf(
      "%-36s | %10.1f %9.1f %7llu %9llu %9llu %7llu %8llu", way, f.wall_ms, f.cpu_ms,
      static_cast<unsigned long long>(f.statements), static_cast<unsigned long long>(f.rows_read),
      static_cast<unsigned long long>(f.customer_rows),
      static_cast<unsigned long long>(f.rows_written), static_cast<unsigned long long>(f.searches));
  if (literal)
    std::printf(" | %7.3f %7.3f\n", Ratio(f.wall_ms, literal->wall_ms),
                Ratio(f.cpu_ms, literal->cpu_ms));
  else
    std::printf(" |       -       -\n");
  std::fflush(stdout);
}

// Resident memory of this process, in MiB.
double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The agent's own program run with --once on the same calls, from its start
// to its exit: the connection, the first cycle and the closing all counted.
// The median of a few runs, each on calls waiting afresh: one start-up is
// short enough for a busy machine's hiccup to move it by a fifth.
Figures OnceFromStartToExit(Connection& db, const std::string& connection_string) {
  TempDir dir;
  WriteSettingsFile(dir.File("settings.txt"), connection_string);
  std::vector<double> walls;
  for (int run = 0; run < 5; ++run) {
    Reset(db);
    walls.push_back(Measure([&] {
                      Process agent(AGENT_BINARY,
                                    {"--once", "--settings", dir.File("settings.txt")},
                                    dir.File("stderr"));
                      int code = -1;
                      if (!agent.Wait(std::chrono::minutes(10), &code) || code != 0) {
                        std::fprintf(stderr, "agent --once failed (%d): %s\n", code,
                                     ReadFile(dir.File("stderr")).c_str());
                        std::exit(1);
                      }
                      return Figures();
                    }).wall_ms);
  }
  std::sort(walls.begin(), walls.end());
  Figures f;
  f.wall_ms = walls[walls.size() / 2];
  f.cpu_ms = -1;  // another process's: not measured here
  return f;
}

// The first cycle over `calls` waiting calls (20 of them from customers) and
// the steady cycles after it, beside the literal way from the same start.
void Cycles(Connection& db, const std::string& connection_string, long customers, long calls,
            bool with_literal) {
  Seed(db, customers);
  const long known = std::min(20L, calls);
  SeedCalls(db, calls, known, customers);
  std::printf("\n%ld customers, %ld waiting calls (%ld from customers)\n", customers, calls, known);
  std::printf("%-36s | %10s %9s %7s %9s %9s %7s %8s | %7s %7s\n", "cycle", "wall ms", "cpu ms",
              "stmts", "rows read", "customer", "written", "searches", "wall", "cpu");
  Figures literal_first, literal_steady;
  const bool literal = with_literal;
  if (literal) {
    literal_first = Measure([&] { return Baseline(db); });
    PrintRow("literal, first cycle", literal_first, &literal_first);
    literal_steady = Measure([&] { return Baseline(db); });
    PrintRow("literal, steady cycle", literal_steady, &literal_steady);
    PrintRow("agent --once, start to exit", OnceFromStartToExit(db, connection_string),
             &literal_first);
    Reset(db);
  }
  CycleMemory memory;
  PrintRow("agent, first cycle", CycleFigures(db, &memory), literal ? &literal_first : nullptr);
  const Figures* steady = literal ? &literal_steady : nullptr;
  PrintRow("agent, nothing changed", CycleFigures(db, &memory), steady);
  // A few customers edited and a few added; none of them is a caller.
  const std::string concat = db.dialect() == Dialect::kSqlServer ? " + " : " || ";
  Check(db.Execute("UPDATE Entities SET CustomData = CustomData" + concat + "' ' WHERE Id <= 5"),
        "edit");
  for (int i = 0; i < 5; ++i)
    Check(db.Execute("INSERT INTO Entities (Name, CustomData) VALUES ('New', '08'" + concat + "?)",
                     {Value(std::to_string(i))}),
          "add");
  PrintRow("agent, 10 customers changed", CycleFigures(db, &memory), steady);
  PrintRow("agent, nothing changed again", CycleFigures(db, &memory), steady);
  std::printf("memory: the agent's copy of the customers %.1f MiB; the process %.1f MiB resident\n",
              memory.CustomersMemoryUsage() / (1024.0 * 1024.0), ResidentMiB());
}

// How Tasks looks after some of a restaurant's life: `named` calls from
// customers and `waiting` calls from callers nobody matches, which keep
// Name = '' and so match the task query for ever; all completed as the
// agent completes them. Every (named / waiting + 1)-th call waits, as such
// calls come over the years; `named` is a multiple of `waiting`.
void SeedHistory(Connection& db, long customers, long named, long waiting) {
  const Dialect d = db.dialect();
  const std::string cat = Cat(d);
  const std::string waits = "x % " + std::to_string(named / waiting + 1) + " = 0";
  const std::string customer = "(x * 97 % " + std::to_string(customers) + " + 1)";
  const std::string caller = "CASE WHEN " + waits + " THEN '07'" + cat + Pad(d, "x") +
                             " ELSE '05'" + cat + Pad(d, customer) + " END";
  const std::string name = "CASE WHEN " + waits + " THEN '' ELSE 'Customer '" + cat + "CAST(" +
                           customer + (d == Dialect::kSqlServer ? " AS varchar(9))" : " AS TEXT)") +
                           " END";
  Check(
      db.Execute("INSERT INTO Tasks (Name, CustomData, State, StateLog, StartDate) SELECT " + name +
                     ", '{\"Source\":\"Zorvik\",\"V\":\"'" + cat + caller + cat + "'\"}', " +
                     caller + ", '12:00:00', '2026-12-12 12:00:00' FROM (" + Series(d) + ") AS n",
                 {Value(std::to_string(named + waiting))}),
      "seed history");
}

// The same connection string with its Port set to `port`, and the port it
// names (0 when it names none).
const std::regex kPort("(^|;)(\\s*Port\\s*=\\s*)([0-9]+)", std::regex::icase);
int PortOf(const std::string& connection_string) {
  std::smatch m;
  return std::regex_search(connection_string, m, kPort) ? std::stoi(m[3]) : 0;
}
std::string WithPort(const std::string& connection_string, int port) {
  std::smatch m;
  if (!std::regex_search(connection_string, m, kPort)) return connection_string;
  return m.prefix().str() + m[1].str() + m[2].str() + std::to_string(port) + m.suffix().str();
}

struct TickFigures {
  double wall_ms = -1, cpu_ms = 0, rows_read = 0, written = 0;
  double bytes = -1;  // received from the server; -1 when there is none
  double rss_kb = -1, peak_kb = -1;
};

// The calling thread's CPU time: the proxy's thread does not count.
double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One tick run in this process on a connection through `proxy` (null: none).
template <typename Run>
TickFigures MeasureTick(SilentProxy* proxy, Run run) {
  const uint64_t bytes = proxy ? proxy->ServerBytesSent() : 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpu = ThreadCpuMs();
  const Figures f = run();
  TickFigures t;
  t.cpu_ms = ThreadCpuMs() - cpu;
  t.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  t.rows_read = static_cast<double>(f.rows_read);
  t.written = static_cast<double>(f.rows_written);
  if (proxy) t.bytes = static_cast<double>(proxy->ServerBytesSent() - bytes);
  return t;
}

// The agent's cycles with their memory kept, as the agent keeps it: a first
// tick, then the median (by CPU) of five ticks with nothing new.
TickFigures AgentSteadyTick(Connection& db, SilentProxy* proxy) {
  CycleMemory memory;
  const auto tick = [&] { return MeasureTick(proxy, [&] { return CycleFigures(db, &memory); }); };
  tick();
  std::vector<TickFigures> ticks;
  for (int i = 0; i < 5; ++i) ticks.push_back(tick());
  std::sort(ticks.begin(), ticks.end(),
            [](const TickFigures& a, const TickFigures& b) { return a.cpu_ms < b.cpu_ms; });
  return ticks[2];
}

// A field of /proc/PID/status, in kB.
double StatusKb(const std::string& proc, const std::string& field) {
  std::ifstream in(proc + "status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
  return -1;
}

// The CPU time the process has used, in ms: from schedstat, in ns, since
// stat's clock ticks (10 ms) are too coarse for a tick of a few ms. The
// agent has one thread.
double ProcessCpuMs(const std::string& proc) {
  std::ifstream in(proc + "schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e6;
}

// The count a cycle's line gives as "N what"; -1 when it gives none.
double CountIn(const std::string& line, const std::string& what) {
  const size_t at = line.find(" " + what);
  if (at == std::string::npos) return -1;
  return std::atof(line.c_str() + line.rfind(' ', at - 1) + 1);
}

// The agent program run as a service runs it, with no --once and its fixed
// ten-second tick, through a proxy to `server_port` when there is a server
// (0: none). Its figures per tick are those of its second and third ticks,
// read when it waits after its first and after its third; its memory then.
TickFigures ProgramSteadyTick(const std::string& connection_string, int server_port) {
  TempDir dir;
  std::unique_ptr<SilentProxy> proxy;
  std::string settings = connection_string;
  if (server_port > 0) {
    proxy = std::make_unique<SilentProxy>(server_port);
    settings = WithPort(connection_string, proxy->port());
  }
  WriteSettingsFile(dir.File("settings.txt"), settings);
  const std::string errors = dir.File("stderr");
  // The status it tells the service manager at each tick's end says what the
  // cycle read, quiet cycles too, which its lines leave out.
  NotifySocket manager(dir.File("notify"));
  setenv("NOTIFY_SOCKET", dir.File("notify").c_str(), 1);
  Process agent(AGENT_BINARY, {"--verbose", "--settings", dir.File("settings.txt")}, errors);
  unsetenv("NOTIFY_SOCKET");
  const std::string proc = "/proc/" + std::to_string(agent.pid()) + "/";
  const auto cycle_line = [&](int n) {
    const std::string start = "STATUS=cycle " + std::to_string(n) + ": ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    for (int code = 0;;) {
      for (const std::string& told : manager.ReadUntil(start, std::chrono::milliseconds(200)))
        if (told.rfind(start, 0) == 0) return told.substr(std::string("STATUS=").size());
      if (agent.Wait(std::chrono::milliseconds(0), &code) ||
          std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "the agent program did not end its cycle %d:\n%s\n", n,
                     ReadFile(errors).c_str());
        std::exit(1);
      }
    }
  };
  cycle_line(1);
  const double cpu = ProcessCpuMs(proc);
  const uint64_t bytes = proxy ? proxy->ServerBytesSent() : 0;
  const std::string second = cycle_line(2), third = cycle_line(3);
  TickFigures t;
  t.cpu_ms = (ProcessCpuMs(proc) - cpu) / 2;
  t.rows_read = (CountIn(second, "rows read") + CountIn(third, "rows read")) / 2;
  t.written = (CountIn(second, "written") + CountIn(third, "written")) / 2;
  if (proxy) t.bytes = static_cast<double>(proxy->ServerBytesSent() - bytes) / 2;
  t.rss_kb = StatusKb(proc, "VmRSS");
  t.peak_kb = StatusKb(proc, "VmHWM");
  agent.Signal(SIGTERM);
  int code = -1;
  if (!agent.Wait(std::chrono::minutes(1), &code) || code != 0)
    std::fprintf(stderr, "the agent program ended with %d\n", code);
  return t;
}

std::string Shown(double value, int decimals) {
  if (value < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void PrintTick(long named, long waiting, const char* way, const TickFigures& t) {
  std::printf("%7ld %7ld  %-26s | %8s %8s %11s %9s %7s | %7s %8s\n", named, waiting, way,
              Shown(t.wall_ms, 0).c_str(), Shown(t.cpu_ms, 1).c_str(), Shown(t.bytes, 0).c_str(),
              Shown(t.rows_read, 0).c_str(), Shown(t.written, 0).c_str(),
              Shown(t.rss_kb / 1024, 1).c_str(), Shown(t.peak_kb / 1024, 1).c_str());
}

// What a steady tick (nothing new) costs as the calls in Tasks grow over a
// restaurant's life. Points of more than `largest_calls` calls are left out,
// and the literal way where customers x waiting calls exceed `largest_work`.
void History(Connection& db, const std::string& connection_string, double largest_calls,
             double largest_work) {
  const long customers = 20000;
  const struct {
    long named, waiting;
  } points[] = {{3000, 300}, {100000, 10000}, {300000, 30000}};  // a month, a year, years
  // The bytes are counted by a proxy, which reaches servers on this machine.
  const int server_port = db.dialect() == Dialect::kSqlite ? 0 : PortOf(connection_string);
  std::printf(
      "\nhistory: %ld customers, calls in Tasks named or waiting; a tick with nothing new\n",
      customers);
  std::printf("%7s %7s  %-26s | %8s %8s %11s %9s %7s | %7s %8s\n", "named", "waiting", "way",
              "wall ms", "cpu ms", "bytes recv", "rows read", "written", "RSS MiB", "peak MiB");
  for (const auto& p : points) {
    if (p.named + p.waiting > largest_calls) continue;
    Seed(db, customers);
    SeedHistory(db, customers, p.named, p.waiting);
    std::unique_ptr<SilentProxy> proxy;
    Connection through_proxy;
    Connection* via = &db;
    if (server_port > 0) {
      proxy = std::make_unique<SilentProxy>(server_port);
      Check(through_proxy.Open(WithPort(connection_string, proxy->port())), "connect via proxy");
      via = &through_proxy;
    }
    // The calls are seeded completed, so even the literal way's first pass
    // is a steady one: it writes nothing.
    if (static_cast<double>(customers) * p.waiting <= largest_work)
      PrintTick(p.named, p.waiting, "literal, steady tick",
                MeasureTick(proxy.get(), [&] { return Baseline(*via); }));
    else
      std::printf("%7ld %7ld  %-26s | left out: customers x waiting above --largest\n", p.named,
                  p.waiting, "literal, steady tick");
    PrintTick(p.named, p.waiting, "agent, steady tick", AgentSteadyTick(*via, proxy.get()));
    PrintTick(p.named, p.waiting, "agent program, steady tick",
              ProgramSteadyTick(connection_string, server_port));
  }
  std::printf(
      "bytes recv: from the server, through a proxy (none with SQLite); cpu ms: the client's "
      "alone, SQLite's engine included; agent: the median of five ticks after a first; agent "
      "program: running as a service, per tick over its 2nd and 3rd ticks, its RSS after them "
      "and its peak (VmHWM).\n");
}

}  // namespace

int main(int argc, char** argv) {
  utf8::UseUtf8Locale();
  // --server CONNECTION (or --postgres) runs against that server instead of
  // SQLite; --largest N leaves out sizes of more than N customers x calls
  // (the literal way is left out above 3e7 whatever is asked);
  // --history-largest N leaves out history points of more than N calls in
  // Tasks; there --largest leaves out the literal way above N customers x
  // waiting calls.
  std::string connection_string;
  double largest = 1e9, history_largest = 1e9;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--postgres") == 0 || std::strcmp(argv[i], "--server") == 0)
      connection_string = argv[i + 1];
    if (std::strcmp(argv[i], "--largest") == 0) largest = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--history-largest") == 0) history_largest = std::atof(argv[i + 1]);
  }
  TempDir dir;
  if (connection_string.empty())
    connection_string = "Driver=SQLite3;Database=" + PathForDriver(dir.File("bench.db")) + ";";
  Connection db;
  Check(db.Open(connection_string), "connect");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("engine: %s (the agent's CPU time includes the engine when it runs in-process)\n",
              db.dbms_name().c_str());
  const struct { long customers, calls; } sizes[] = {{20000, 1020}, {100000, 100}, {100000, 10000}};
  for (const auto& size : sizes) {
    const double work = static_cast<double>(size.customers) * static_cast<double>(size.calls);
    if (work > largest) continue;
    Cycles(db, connection_string, size.customers, size.calls, work <= 3e7);
  }
  std::printf(
      "\nratios are against the literal way's first cycle, or for steady cycles its steady "
      "cycle; --once's time is the median of five runs.\n");
  History(db, connection_string, history_largest, largest);
  return 0;
}
