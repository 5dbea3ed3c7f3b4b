// What one cycle costs the database and the machine, against the
// straightforward way: the customer lookup built as new SQL text for every
// task, opened and closed each time. Then what a cycle costs when thousands of
// calls from callers no customer matches are waiting, with the callers
// remembered and without. Prints tables; run it with scripts/benchmark.sh.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/connection.h"
#include "database/recordset.h"
#include "enrichment/cycle.h"
#include "enrichment/parse_json.h"
#include "enrichment/text.h"
#include "testing/temp_dir.h"
#include "utilities/utf8.h"

namespace {

// The run itself fills in the three counts; Measure sets the two times afterwards and overwrites
// whatever the run left there.
struct Figures {
  double wall_ms = 0, cpu_ms = 0;
  uint64_t statements = 0, rows_read = 0, rows_written = 0;
};

// CPU time used so far by the whole process, all threads together, so only the difference between
// two calls means anything. 2 s and 500,000,000 ns give 2500. An engine running inside the process
// is counted, the work of a separate server is not.
double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Ends the program with status 1 at the first failure, because figures from a half-filled database
// would mean nothing. The message goes to stderr and stays out of the tables on stdout.
void Check(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "benchmark: %s: %s\n", what, s.ToString().c_str());
    std::exit(1);
  }
}

// M customers with phone numbers; K pending calls from K/4 distinct callers,
// half of whom are customers (the rest are strangers, revisited every cycle).
// SQL Server: the numbers 1 to the bound parameter (at most a million) as x,
// and `n` as nine digits.
std::string SqlServerSeries() {
  const std::string digits = "(VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9))";
  // Six copies of the ten digits are joined, each supplying one decimal place, which gives 0 to
  // 999999, and the + 1 shifts that to 1 to 1000000. For x = 42, a is 1, b is 4 and the others are
  // 0: 1 + 40 + 1. The CAST makes the comparison numeric, since callers hand the bound count over
  // as a string.
  return "SELECT x FROM (SELECT a.n + 10 * b.n + 100 * c.n + 1000 * d.n + 10000 * e.n + 100000 * "
         "f.n + 1 AS x FROM " +
         digits + " AS a(n), " + digits + " AS b(n), " + digits + " AS c(n), " + digits +
         " AS d(n), " + digits + " AS e(n), " + digits + " AS f(n)) AS s WHERE x <= CAST(? AS int)";
}
// `n` is SQL text, a column or a whole expression, pasted into the CAST as it stands. 42 becomes
// '00000000042' and its last nine characters are '000000042'.
std::string SqlServerPad(const std::string& n) {
  return "RIGHT('000000000' + CAST(" + n + " AS varchar(9)), 9)";
}

// The same rows on SQL Server, in its own dialect and with the POS's types.
void SeedSqlServer(Connection& db, long customers, long calls) {
  // Dropping first lets the same database be seeded again for each size. The fresh identity
  // columns number the rows from 1.
  Check(db.Execute("DROP TABLE IF EXISTS Tasks"), "drop");
  Check(db.Execute("DROP TABLE IF EXISTS Entities"), "drop");
  Check(db.Execute("CREATE TABLE Entities (Id int IDENTITY PRIMARY KEY, Name nvarchar(255),"
                   " CustomData nvarchar(max))"),
        "schema");
  // The seeding below sets neither State nor StateLog, so they start as null and the first cycle
  // has something to write in every task.
  Check(db.Execute("CREATE TABLE Tasks (Id int IDENTITY PRIMARY KEY, Name nvarchar(255),"
                   " CustomData nvarchar(max), State nvarchar(255), StateLog nvarchar(255),"
                   " StartDate datetime)"),
        "schema");
  const std::string series = SqlServerSeries();
  const auto pad = SqlServerPad;
  // Customer 42 gets {"Phone":"05000000042","Address":"Street 42"}. The one parameter marker is
  // inside `series`, which is why the customer count is what gets bound.
  Check(db.Execute("INSERT INTO Entities (Name, CustomData) SELECT 'Customer ' + CAST(x AS "
                   "varchar(9)), '{\"Phone\":\"05' + " +
                       pad("x") +
                       " + '\",\"Address\":\"Street ' + CAST(x AS varchar(9)) + '\"}' FROM (" +
                       series + ") AS n",
                   {Value(std::to_string(customers))}),
        "seed customers");
  // Tasks exists but stays empty, which is how an idle cycle is measured.
  if (calls == 0) return;
  // At least 1, because it is the divisor of the remainders below: 3 calls would otherwise give 3
  // / 4 = 0.
  const std::string distinct = std::to_string(calls / 4 > 0 ? calls / 4 : 1);
  // With 100 calls and 1000 customers `distinct` is 25. Task 26 has remainder 1, odd, and calls
  // from '05' plus 1 * 7 % 1000 + 1 = 8, the phone of customer 8. Task 27 has remainder 2, even,
  // and calls from '06000000015', which no customer holds.
  const std::string caller =
      "CASE WHEN (x % " + distinct + ") % 2 = 1 THEN '05' ELSE '06' END + " +
      pad("(x % " + distinct + ") * 7 % " + std::to_string(customers) + " + 1");
  // SQL Server reads a date with the T between day and time the same way under every language
  // setting; with a blank there, a datetime could swap day and month.
  Check(db.Execute("INSERT INTO Tasks (Name, CustomData, StartDate) SELECT '', "
                   "'{\"Source\":\"Zorvik\",\"V\":\"' + " +
                       caller + " + '\"}', '2026-12-12T12:00:00' FROM (" + series + ") AS n",
                   {Value(std::to_string(calls))}),
        "seed calls");
}

// Replaces both tables, so nothing from an earlier size remains: customers numbered from 1 and
// `calls` tasks with an empty name. The statements below serve SQLite and PostgreSQL, which differ
// here in key type, number series and padding.
void Seed(Connection& db, long customers, long calls) {
  if (db.dialect() == Dialect::kSqlServer) return SeedSqlServer(db, customers, calls);
  Check(db.Execute("DROP TABLE IF EXISTS Tasks"), "drop");
  Check(db.Execute("DROP TABLE IF EXISTS Entities"), "drop");
  const bool sqlite = db.dialect() == Dialect::kSqlite;
  // Both forms let the engine number the rows, as the inserts below give no Id.
  const std::string key = sqlite ? "INTEGER PRIMARY KEY" : "SERIAL PRIMARY KEY";
  Check(db.Execute("CREATE TABLE Entities (Id " + key + ", Name TEXT, CustomData TEXT)"), "schema");
  Check(db.Execute("CREATE TABLE Tasks (Id " + key +
                   ", Name TEXT, CustomData TEXT, State TEXT, StateLog TEXT, StartDate TIMESTAMP)"),
        "schema");
  // The recursive series starts from 1 before it tests anything, so on SQLite a count of 0 would
  // still yield one row; the early return for no calls avoids that. The CAST matters too: SQLite
  // ranks any number below any text, so against a count bound as text the recursion would not end.
  const std::string series = sqlite
                                 ? "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s "
                                   "WHERE x < CAST(? AS INTEGER)) "
                                   "SELECT x FROM s"
                                 : "SELECT x FROM generate_series(1, CAST(? AS INTEGER)) AS s(x)";
  const std::string pad = sqlite ? "printf('%09d', x)" : "lpad(CAST(x AS TEXT), 9, '0')";
  Check(db.Execute("INSERT INTO Entities (Name, CustomData) SELECT 'Customer ' || x, "
                   "'{\"Phone\":\"05' || " +
                       pad +
                       " || '\",\"Address\":\"Street ' || x || '\"}' "
                       "FROM (" +
                       series + ") AS n",
                   {Value(std::to_string(customers))}),
        "seed customers");
  if (calls == 0) return;
  // About four calls share each caller, so repeated callers are part of what is measured.
  const long distinct = calls / 4 > 0 ? calls / 4 : 1;
  // Callers 1..distinct; the odd ones are customers, the even ones strangers.
  const std::string caller = sqlite ? "CASE WHEN (x % " + std::to_string(distinct) +
                                          ") % 2 = 1 THEN '05' ELSE '06' END || "
                                          "printf('%09d', (x % " +
                                          std::to_string(distinct) + ") * 7 % " +
                                          std::to_string(customers) + " + 1)"
                                    : "CASE WHEN (x % " + std::to_string(distinct) +
                                          ") % 2 = 1 THEN '05' ELSE '06' END || "
                                          "lpad(CAST((x % " +
                                          std::to_string(distinct) + ") * 7 % " +
                                          std::to_string(customers) + " + 1 AS TEXT), 9, '0')";
  Check(db.Execute("INSERT INTO Tasks (Name, CustomData, StartDate) SELECT '', "
                   "'{\"Source\":\"Zorvik\",\"V\":\"' || " +
                       caller +
                       " || '\"}', "
                       "'2026-12-12 12:00:00' FROM (" +
                       series + ") AS n",
                   {Value(std::to_string(calls))}),
        "seed calls");
}

// Empties the columns a cycle fills, so that the baseline meets the same unnamed calls as the
// cycle measured just before it.
void Reset(Connection& db) {
  Check(db.Execute("UPDATE Tasks SET Name = '', State = NULL, StateLog = NULL"), "reset");
}

// The cycle read literally: a new lookup text per task, opened and closed each time.
Figures Baseline(Connection& db) {
  Figures f;
  // The connection's counters run on from earlier work, so their starting values are subtracted at
  // the end.
  const uint64_t statements = db.statements_sent(), rows = db.rows_fetched();
  Recordset tasks, lookup;
  tasks.SetTable("Tasks");
  Check(tasks.Open(db, kTaskQuery), "tasks");
  for (; !tasks.Eof(); tasks.MoveNext()) {
    const std::string caller = Trim(ParseJSON(tasks.Field("CustomData").text(), "V"));
    tasks.Set("State", Value(caller));
    tasks.Set("StateLog", TimeOfDay(tasks.Field("StartDate")));
    // An empty caller would make the pattern '%%', which matches every customer whose CustomData
    // is not null, and the call would get a stranger's name. Such a task still has its State and
    // StateLog written.
    if (!caller.empty()) {
      std::string literal;
      // The caller becomes part of the SQL text here, so quotes are doubled after the LIKE
      // escaping: O'Neil turns into O''Neil. The statement names the backslash as escape character
      // to go with EscapeLike.
      for (char c : EscapeLike(caller))
        literal += c == '\'' ? std::string("''") : std::string(1, c);
      // One row is enough: seeded phones are distinct and eleven digits long, so a seeded caller
      // occurs in one customer at most.
      const std::string sql = db.dialect() == Dialect::kSqlServer
                                  ? "select top 1 * from Entities  where   CustomData  Like '%" +
                                        literal + "%' escape '\\'"
                                  : "select * from Entities where CustomData like '%" + literal +
                                        "%' escape '\\' limit 1";
      // A failed lookup counts as no match: the name stays empty and the task is still updated.
      if (lookup.Open(db, sql).ok() && lookup.RecordCount() > 0)
        tasks.Set("Name", Value(Trim(lookup.Field("Name").text())));
      lookup.Close();
    }
    // One write per task, whether or not a customer was found; a refused write is left out of the
    // count.
    if (tasks.Update().ok()) ++f.rows_written;
  }
  f.statements = db.statements_sent() - statements;
  f.rows_read = db.rows_fetched() - rows;
  return f;
}

template <typename Run>
Figures Measure(Run run) {
  // A steady clock does not jump when the system time is set. The CPU clock is read second here
  // and first at the end, so the CPU interval lies within the wall interval.
  const auto start = std::chrono::steady_clock::now();
  const double cpu = CpuMs();
  Figures f = run();
  f.cpu_ms = CpuMs() - cpu;
  f.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return f;
}

// 3 against 12 gives 0.25. A base of zero gives 1, "no difference", instead of a division by zero.
double Ratio(double ours, double base) {
  return base > 0 ? ours / base : 1.0;
}

// `calls` waiting calls, each from its own caller, none of them a customer.
void SeedStrangers(Connection& db, long calls) {
  // Needs the tables Seed makes and adds to whatever calls they hold. Customers' phones begin with
  // 05 and these callers with 07, as in 07000000042 for x = 42, so no search can succeed.
  if (db.dialect() == Dialect::kSqlServer) {
    Check(db.Execute("INSERT INTO Tasks (Name, CustomData, StartDate) SELECT '', "
                     "'{\"Source\":\"Zorvik\",\"V\":\"07' + " +
                         SqlServerPad("x") + " + '\"}', '2026-12-12T12:00:00' FROM (" +
                         SqlServerSeries() + ") AS n",
                     {Value(std::to_string(calls))}),
          "seed strangers");
    return;
  }
  const bool sqlite = db.dialect() == Dialect::kSqlite;
  // SQLite's series yields a row even for a count of 0; main gets here only with a positive one.
  const std::string series = sqlite
                                 ? "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s "
                                   "WHERE x < CAST(? AS INTEGER)) SELECT x FROM s"
                                 : "SELECT x FROM generate_series(1, CAST(? AS INTEGER)) AS s(x)";
  const std::string pad = sqlite ? "printf('%09d', x)" : "lpad(CAST(x AS TEXT), 9, '0')";
  Check(db.Execute("INSERT INTO Tasks (Name, CustomData, StartDate) SELECT '', "
                   "'{\"Source\":\"Zorvik\",\"V\":\"07' || " +
                       pad + " || '\"}', '2026-12-12 12:00:00' FROM (" + series + ") AS n",
                   {Value(std::to_string(calls))}),
        "seed strangers");
}

Figures CycleFigures(Connection& db, std::string* tags, UnmatchedCallers* memory,
                     CycleCounts* counts) {
  return Measure([&] {
    CycleResult r = RunCycle(db, tags, nullptr, memory);
    // Only a failed task query stops the benchmark here; `counts` then receives the cycle's own
    // counters, from which the figures below are also taken.
    Check(r.query, "cycle");
    *counts = r.counts;
    Figures f;
    f.statements = r.counts.statements;
    f.rows_read = r.counts.rows_read;
    f.rows_written = r.counts.written;
    return f;
  });
}

// The last two columns compare this row's times with those of `full`. The casts are there because
// uint64_t need not be the type that %llu expects.
void PrintWaitingRow(const char* way, const Figures& f, const CycleCounts& c, const Figures& full) {
  std::printf(
      "%-34s | %10.1f %9.1f %7llu %7llu %7llu %7llu %9llu | %6.3f %6.3f\n", way, f.wall_ms,
      f.cpu_ms, static_cast<unsigned long long>(f.statements),
      static_cast<unsigned long long>(f.rows_read), static_cast<unsigned long long>(f.rows_written),
      static_cast<unsigned long long>(c.lookups), static_cast<unsigned long long>(c.rechecked),
      Ratio(f.wall_ms, full.wall_ms), Ratio(f.cpu_ms, full.cpu_ms));
  std::fflush(stdout);
}

// Calls that no customer matches pile up: a cycle that searches every
// customer for each of them, against one that remembers them.
void WaitingCallers(Connection& db, long customers, long calls) {
  // Seed comes first because it drops Tasks: strangers added earlier would be lost.
  Seed(db, customers, 0);
  SeedStrangers(db, calls);
  std::printf("\n%ld waiting calls from callers no customer matches, %ld customers\n", calls,
              customers);
  std::printf("%-34s | %10s %9s %7s %7s %7s %7s %9s | %6s %6s\n", "cycle", "wall ms", "cpu ms",
              "stmts", "read", "written", "lookups", "rechecked", "wall", "cpu");
  std::string tags;
  CycleCounts counts;
  UnmatchedCallers memory;
  RunCycle(db, &tags, nullptr, nullptr);  // the calls get their State once, as before
  // The yardstick for every row of this table. Its own row is compared with itself and shows
  // ratios of 1.
  const Figures full = CycleFigures(db, &tags, nullptr, &counts);
  PrintWaitingRow("every customer searched (literal)", full, counts, full);
  // `counts` is passed by reference, so the row shows what its cycle wrote there, in whichever
  // order the arguments are evaluated. The order of the rows matters, as each builds on what the
  // one before left in `memory`.
  PrintWaitingRow("remembering, first cycle", CycleFigures(db, &tags, &memory, &counts), counts,
                  full);
  PrintWaitingRow("remembering, nothing changed", CycleFigures(db, &tags, &memory, &counts), counts,
                  full);
  // A few customers edited and a few added; none of them is a caller.
  const std::string concat = db.dialect() == Dialect::kSqlServer ? " + " : " || ";
  // The added blank changes the text of customers 1 to 5 but not their phones, so they must be
  // looked at again and still match nobody.
  Check(db.Execute("UPDATE Entities SET CustomData = CustomData" + concat + "' ' WHERE Id <= 5"),
        "edit");
  // Adds '080' to '084', too short to contain any of the eleven-digit callers. With the five edits
  // this makes the ten changes named in the row.
  for (int i = 0; i < 5; ++i)
    Check(db.Execute("INSERT INTO Entities (Name, CustomData) VALUES ('New', '08'" + concat + "?)",
                     {Value(std::to_string(i))}),
          "add");
  PrintWaitingRow("remembering, 10 customers changed", CycleFigures(db, &tags, &memory, &counts),
                  counts, full);
  // Shows whether the cost of the changes is paid once or lasts.
  PrintWaitingRow("remembering, nothing changed again", CycleFigures(db, &tags, &memory, &counts),
                  counts, full);
}

}  // namespace

int main(int argc, char** argv) {
  utf8::UseUtf8Locale();
  // --server CONNECTION (or --postgres) runs against that server instead of SQLite;
  // --max-calls N leaves out the larger sizes; --waiting N sets the waiting
  // calls and customers of the second table (0 leaves it out).
  std::string connection_string;
  long max_calls = 10000, waiting = 10000;
  // Options are read in pairs of name and value. An unknown name is passed over with its value,
  // and a last name without one is not looked at. atol turns text that is no number into 0, so
  // "--waiting none" leaves the second table out.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--postgres") == 0 || std::strcmp(argv[i], "--server") == 0)
      connection_string = argv[i + 1];
    if (std::strcmp(argv[i], "--max-calls") == 0) max_calls = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--waiting") == 0) waiting = std::atol(argv[i + 1]);
  }
  // Declared before `db`, so it is destroyed after it and outlives the connection to the file
  // inside.
  TempDir dir;
  // A database named on the command line loses its Tasks and Entities tables in Seed, so it must
  // hold nothing worth keeping.
  if (connection_string.empty())
    connection_string = "Driver=SQLite3;Database=" + PathForDriver(dir.File("bench.db")) + ";";
  Connection db;
  Check(db.Open(connection_string), "connect");
  // Has to come before the first output on stdout. Rows then appear as they are finished, even
  // through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("engine: %s (the agent's CPU time includes the engine when it runs in-process)\n\n",
              db.dbms_name().c_str());
  std::printf("%9s %7s | %10s %9s %6s %7s %7s | %10s %9s %6s %7s | %6s %6s %6s\n", "customers",
              "calls", "wall ms", "cpu ms", "stmts", "read", "written", "base wall", "base cpu",
              "stmts", "read", "wall", "cpu", "stmts");
  for (long customers : {1000L, 100000L}) {
    for (long calls : {0L, 100L, 1000L, 10000L}) {
      if (calls > max_calls) continue;
      // Seeded anew for every pair of sizes, as the runs before have named calls and filled in
      // their State.
      Seed(db, customers, calls);
      std::string tags;
      // Both ways start with the engine's caches warm.
      const auto warm = [&] {
        Recordset rows;
        Check(rows.Open(db, kTaskQuery), "warm-up");
      };
      warm();
      CycleCounts counts;
      const Figures ours = CycleFigures(db, &tags, nullptr, &counts);
      // The reset precedes the second warm-up, so that the warm-up reads the tasks as the baseline
      // will find them.
      Reset(db);
      warm();
      const Figures base = Measure([&] { return Baseline(db); });
      std::printf(
          "%9ld %7ld | %10.1f %9.1f %6llu %7llu %7llu | %10.1f %9.1f %6llu %7llu | %6.2f %6.2f "
          "%6.2f\n",
          customers, calls, ours.wall_ms, ours.cpu_ms,
          static_cast<unsigned long long>(ours.statements),
          static_cast<unsigned long long>(ours.rows_read),
          static_cast<unsigned long long>(ours.rows_written), base.wall_ms, base.cpu_ms,
          static_cast<unsigned long long>(base.statements),
          static_cast<unsigned long long>(base.rows_read), Ratio(ours.wall_ms, base.wall_ms),
          Ratio(ours.cpu_ms, base.cpu_ms),
          Ratio(static_cast<double>(ours.statements), static_cast<double>(base.statements)));
      std::fflush(stdout);
    }
  }
  std::printf("\nratios are ours / baseline; below 1 is cheaper.\n");
  if (waiting > 0) {
    // The one number sets both customers and calls, so the work of the literal way grows with its
    // square: 10000 of each are 100 million pairs.
    WaitingCallers(db, waiting, waiting);
    std::printf(
        "\nratios are against the literal cycle; the first cycle searches every customer "
        "and reads them once to know them later.\n");
  }
  return 0;
}
