// What an index for the task query's Name = '' saves a steady tick on a
// large Tasks, and what it costs the POS's saves: on a SQL Server, 300 000
// named calls and 30 000 waiting ones, measured with no index and with each
// index an administrator may add. Prints a table; run it with
// scripts/benchmark.sh, which gives it the server's PostgreSQL side (the
// SQL Server-compatible server's own) for the rows the server read.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "database/connection.h"
#include "database/recordset.h"
#include "enrichment/cycle.h"
#include "enrichment/task_query.h"
#include "testing/pos_schema.h"
#include "utilities/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;

void Check(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "index benchmark: %s: %s\n", what, s.ToString().c_str());
    std::exit(1);
  }
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The numbers 1 to the bound parameter (at most a million) as x.
std::string Series() {
  const std::string digits = "(VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9))";
  return "SELECT x FROM (SELECT a.n + 10 * b.n + 100 * c.n + 1000 * d.n + 10000 * e.n + 100000 * "
         "f.n + 1 AS x FROM " +
         digits + " AS a(n), " + digits + " AS b(n), " + digits + " AS c(n), " + digits +
         " AS d(n), " + digits + " AS e(n), " + digits + " AS f(n)) AS s WHERE x <= CAST(? AS int)";
}
std::string Pad(const std::string& n) {
  return "RIGHT('000000000' + CAST(" + n + " AS varchar(9)), 9)";
}

// 20 000 customers; `named` calls completed and `waiting` calls from callers
// nobody matches, every (named / waiting + 1)-th call waiting, as such calls
// come over the years.
void Seed(Connection& db, long named, long waiting) {
  const long customers = 20000;
  Check(db.Execute("DROP TABLE IF EXISTS Tasks"), "drop");
  Check(db.Execute("DROP TABLE IF EXISTS Entities"), "drop");
  for (const std::string& sql : PosSchema(Engine::kSqlServer)) Check(db.Execute(sql), "schema");
  Check(db.Execute("INSERT INTO Entities (Name, CustomData) SELECT 'Customer ' + CAST(x AS "
                   "varchar(9)), '{\"Phone\":\"05' + " +
                       Pad("x") + " + '\"}' FROM (" + Series() + ") AS n",
                   {Value(std::to_string(customers))}),
        "seed customers");
  const std::string waits = "x % " + std::to_string(named / waiting + 1) + " = 0";
  const std::string customer = "(x * 97 % " + std::to_string(customers) + " + 1)";
  const std::string caller =
      "CASE WHEN " + waits + " THEN '07' + " + Pad("x") + " ELSE '05' + " + Pad(customer) + " END";
  const std::string name =
      "CASE WHEN " + waits + " THEN '' ELSE 'Customer ' + CAST(" + customer + " AS varchar(9)) END";
  Check(db.Execute("INSERT INTO Tasks (Name, CustomData, State, StateLog, StartDate) SELECT " +
                       name + ", '{\"Source\":\"Zorvik\",\"V\":\"' + " + caller + " + '\"}', " +
                       caller + ", '12:00:00', '2026-12-12 12:00:00' FROM (" + Series() + ") AS n",
                   {Value(std::to_string(named + waiting))}),
        "seed calls");
}

// The server's own view of Tasks, from its PostgreSQL side; absent when
// none was given.
struct Inside {
  Connection db;
  bool open = false;
  std::string table;  // the PostgreSQL name of the POS database's Tasks

  double Number(const std::string& sql) {
    Recordset rs;
    Check(rs.Open(db, sql), "inside");
    return rs.Eof() ? 0 : std::atof(rs.FieldAt(0).text().c_str());
  }
  // Rows of Tasks the server has read, by scans and from its indexes. A
  // backend hands its counts on at the end of a transaction a second or more
  // after it last did: `db` then ends one.
  double RowsRead(Connection& db) {
    if (!open) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Check(db.Execute("select 1"), "flush");
    return Number(
        "select coalesce(seq_tup_read, 0) + (select coalesce(sum(idx_tup_read), 0) from "
        "pg_stat_user_indexes where relid = '" +
        table + "'::regclass) from pg_stat_user_tables where relid = '" + table + "'::regclass");
  }
  double IndexMiB() {
    if (!open) return -1;
    return Number(
               "select coalesce(sum(pg_relation_size(indexrelid)), 0) from pg_index where "
               "indrelid = '" +
               table + "'::regclass and not indisprimary") /
           (1024.0 * 1024.0);
  }
  void Analyze() {
    if (open) Check(db.Execute("analyze " + table), "analyze");
  }
};

struct Figures {
  double create_ms = 0, query_ms = 0, query_rows = 0, tick_ms = 0, tick_rows = 0, agent_rows = 0;
  double mib = 0, insert_ms = 0, update_ms = 0;
};

// The task query read whole, as --once and a Tasks the agent cannot follow
// read it: the median of five.
double TaskQueryMs(Connection& db) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    Recordset rs;
    Check(rs.Open(db, TaskQuery(db.dialect())), "task query");
    while (!rs.Eof()) rs.MoveNext();
    times.push_back(MsSince(start));
  }
  return Median(times);
}

// The POS's saves: a new call, then the same call completed, one statement
// each, as the POS sends them; the mean of `n`, then taken away again.
void Saves(Connection& db, int n, Figures* f) {
  auto start = Clock::now();
  for (int i = 0; i < n; ++i)
    Check(db.Execute("INSERT INTO Tasks (Name, CustomData, StartDate) VALUES ('', "
                     "'{\"Source\":\"Zorvik\",\"V\":\"099' + ? + '\"}', '2026-12-13 12:00:00')",
                     {Value(std::to_string(i))}),
          "insert");
  f->insert_ms = MsSince(start) / n;
  std::vector<std::string> keys;
  {
    Recordset rs;
    Check(rs.Open(db, "SELECT Id FROM Tasks WHERE StartDate = '2026-12-13 12:00:00'"), "keys");
    for (; !rs.Eof(); rs.MoveNext()) keys.push_back(rs.Field("Id").text());
  }
  start = Clock::now();
  for (const std::string& key : keys)
    Check(db.Execute("UPDATE Tasks SET Name = 'Saved', State = '0991' WHERE Id = ?", {Value(key)}),
          "update");
  f->update_ms = MsSince(start) / static_cast<double>(keys.size());
  Check(db.Execute("DELETE FROM Tasks WHERE StartDate = '2026-12-13 12:00:00'"), "delete");
}

Figures Measure(Connection& db, Inside& inside, const std::string& create, int saves) {
  Figures f;
  if (!create.empty()) {
    const auto start = Clock::now();
    Check(db.Execute(create), "create index");
    f.create_ms = MsSince(start);
  }
  inside.Analyze();
  f.mib = inside.IndexMiB();
  (void)TaskQueryMs(db);  // the plan and the cache warmed
  f.query_ms = TaskQueryMs(db);
  double before = inside.RowsRead(db);
  {
    Recordset rs;
    Check(rs.Open(db, TaskQuery(db.dialect())), "task query");
    while (!rs.Eof()) rs.MoveNext();
  }
  f.query_rows = inside.open ? inside.RowsRead(db) - before : -1;
  // The agent's steady tick: a first cycle, then the median of five.
  CycleMemory memory;
  Check(RunCycle(db, nullptr, &memory).query, "first cycle");
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    const CycleResult r = RunCycle(db, nullptr, &memory);
    Check(r.query, "cycle");
    times.push_back(MsSince(start));
    f.agent_rows = static_cast<double>(r.counts.rows_read);
  }
  f.tick_ms = Median(times);
  before = inside.RowsRead(db);
  Check(RunCycle(db, nullptr, &memory).query, "cycle");
  f.tick_rows = inside.open ? inside.RowsRead(db) - before : -1;
  Saves(db, saves, &f);
  return f;
}

std::string Shown(double v, int decimals) {
  if (v < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  utf8::UseUtf8Locale();
  // --server CONNECTION: a SQL Server (or the SQL Server-compatible server);
  // --inside CONNECTION: that server's PostgreSQL side, for its statistics;
  // --named N --waiting M: the calls in Tasks (300 000 and 30 000).
  std::string server, inside_text;
  long named = 300000, waiting = 30000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--server") == 0) server = argv[i + 1];
    if (std::strcmp(argv[i], "--inside") == 0) inside_text = argv[i + 1];
    if (std::strcmp(argv[i], "--named") == 0) named = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--waiting") == 0) waiting = std::atol(argv[i + 1]);
  }
  if (server.empty()) {
    std::fprintf(stderr, "usage: index_benchmark --server CONNECTION [--inside CONNECTION]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Connection db;
  Check(db.Open(server), "connect");
  Inside inside;
  if (!inside_text.empty()) {
    Check(inside.db.Open(inside_text), "connect inside");
    inside.open = true;
    inside.table = "pos_dbo.tasks";
  }
  const auto seeding = Clock::now();
  Seed(db, named, waiting);
  std::printf("%s: %ld named calls and %ld waiting in Tasks, 20 000 customers (seeded in %.0f s)\n",
              db.dbms_name().c_str(), named, waiting, MsSince(seeding) / 1000);
  const struct {
    const char* name;
    const char* create;
  } ways[] = {
      {"no index", ""},
      {"plain, on Name", "CREATE INDEX Tasks_Waiting ON Tasks (Name)"},
      {"filtered, on Name", "CREATE INDEX Tasks_Waiting ON Tasks (Name) WHERE Name = ''"},
      {"filtered, on Id with columns",
       "CREATE NONCLUSTERED INDEX Tasks_Waiting ON Tasks (Id) INCLUDE (State, StateLog, "
       "StartDate, CustomData) WHERE Name = ''"},
      {"filtered, on Name with columns",
       "CREATE INDEX Tasks_Waiting ON Tasks (Name) INCLUDE (State, StateLog, StartDate, "
       "CustomData) WHERE Name = ''"},
  };
  std::printf("%-31s | %9s %9s %10s | %9s %10s %9s | %8s %9s %9s\n", "index", "query ms",
              "rows read", "agent tick", "tick rows", "agent rows", "MiB", "create s", "insert ms",
              "update ms");
  for (const auto& way : ways) {
    const Figures f = Measure(db, inside, way.create, 300);
    std::printf("%-31s | %9s %9s %10s | %9s %10s %9s | %8s %9s %9s\n", way.name,
                Shown(f.query_ms, 0).c_str(), Shown(f.query_rows, 0).c_str(),
                Shown(f.tick_ms, 0).c_str(), Shown(f.tick_rows, 0).c_str(),
                Shown(f.agent_rows, 0).c_str(), Shown(f.mib, 1).c_str(),
                Shown(f.create_ms / 1000, 1).c_str(), Shown(f.insert_ms, 2).c_str(),
                Shown(f.update_ms, 2).c_str());
    if (*way.create) Check(db.Execute("DROP INDEX Tasks_Waiting ON Tasks"), "drop index");
  }
  std::printf(
      "query ms: the task query read whole (median of five); rows read: the rows of Tasks the "
      "server read for it (scans and index fetches, from its statistics); agent tick: a steady "
      "tick, nothing new (median of five); tick rows: the server's rows read for it; agent rows: "
      "the rows the agent fetched; MiB: the index; insert and update ms: one POS save each, the "
      "mean of 300.\n");
  return 0;
}
