/*
 * Questions an open connection and writes the answers into CheckFacts, leaving all judgement to
 * others. GatherFacts runs the sections in order and asks before each whether time is left; the
 * table section comes first because the later ones use the tables and columns it found. Each
 * section picks its SQL by dialect and reads through Rows or One. A query that fails does not end
 * the check: its fact keeps the value it had, or is set to unknown, and the next section goes on.
 */
#include "agent/check_facts.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "customers/customer_table.h"
#include "customers/phone_number.h"
#include "database/recordset.h"
#include "enrichment/parse_json.h"
#include "enrichment/task_query.h"
#include "enrichment/text.h"
#include "utilities/ascii.h"
#include "utilities/outside_text.h"
#include "utilities/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;
using Row = std::vector<Value>;

// Beyond this many distinct callers the check stops searching: the agent's
// first cycle searches them all, the check only sizes the work.
constexpr size_t kMostLookups = 2000;

// Copies the whole result into memory, so callers can index rows freely and the recordset is gone
// before their next statement. `rows` is emptied first: after a failed open it holds nothing left
// over from an earlier query.
Status Rows(Connection& db, const std::string& sql, std::vector<Row>* rows,
            const std::vector<Value>& params = {}) {
  rows->clear();
  Recordset rs;
  if (Status s = rs.Open(db, sql, params); !s.ok()) return s;
  for (; !rs.Eof(); rs.MoveNext()) rows->push_back(rs.Row());
  return Status::Ok();
}

// The first value of the first row, as text; empty when there is none.
Status One(Connection& db, const std::string& sql, std::string* value) {
  std::vector<Row> rows;
  value->clear();
  if (Status s = Rows(db, sql, &rows); !s.ok()) return s;
  if (!rows.empty() && !rows[0].empty()) *value = rows[0][0].text();
  return Status::Ok();
}

// Gives -1 for NULL or text that is no integer. Callers that store a size or count either clamp it
// with max(0, ...) or, as for the index count, test for more than zero.
int64_t Number(const Value& v) {
  int64_t n = 0;
  return ParseInteger(v, &n) ? n : -1;
}

// Accepts the forms in which a true bit, integer or boolean may arrive as text. The comparison is
// exact, so "T", "yes" and an empty value all count as false.
bool Truth(const std::string& text) {
  return text == "1" || text == "t" || text == "true";
}

// Characters as nvarchar counts them: one per UTF-16 code unit.
size_t Utf16Length(const std::string& text) {
  return utf8::ToUtf16KeepingSurrogates(text).size();
}

// The catalog's columns of `table` as the agent's statements name it.
std::string ColumnsSql(Dialect dialect) {
  switch (dialect) {
    case Dialect::kSqlServer:
      // The schema is the one the server itself resolves the bare name to, so a table of the same
      // name in another schema adds no columns.
      return "select COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, IS_NULLABLE from "
             "INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = ? and "
             "TABLE_SCHEMA = object_schema_name(object_id(?))";
    case Dialect::kPostgres:
      return "select column_name, data_type, character_maximum_length, is_nullable from "
             "information_schema.columns where table_name = lower(?) and table_schema = "
             "(select n.nspname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
             "where c.oid = to_regclass(?))";
    default:
      // SQLite needs the name only once. The condition on the second parameter is there to use it
      // up, so that ReadTable can bind the same two values in every dialect. The constant 0 stands
      // for a column without a length limit.
      return "select name, type, 0, case \"notnull\" when 0 then 'YES' else 'NO' end from "
             "pragma_table_info(?) where ? is not null";
  }
}

// Keeps two outcomes apart: `read` not ok means the catalog could not be asked, while `read` ok
// with `found` false means it was asked and listed no columns for that name.
void ReadTable(Connection& db, const std::string& name, TableFacts* t) {
  t->name = name;
  std::vector<Row> rows;
  t->read = Rows(db, ColumnsSql(db.dialect()), &rows, {Value(name), Value(name)});
  if (!t->read.ok()) return;
  t->found = !rows.empty();
  for (const Row& r : rows) {
    ColumnFacts c;
    c.name = r[0].text();
    c.found = true;
    c.type = AsciiLower(r[1].text());
    // Zero means no limit. SQL Server reports -1 for nvarchar(max), and types without a length
    // give NULL, which Number turns into -1; both become 0, while nvarchar(50) stays 50.
    c.chars = std::max<int64_t>(0, Number(r[2]));
    c.nullable = SameIgnoringCase(r[3].text(), "YES");
    t->columns.push_back(c);
  }
  if (t->found) (void)db.PrimaryKey(name, &t->key);
}

// Counts customers whose trimmed name is longer than Tasks.Name can hold. Needs both tables
// already read by ReadTable; if either Name column is absent, the fact is left untouched.
void NamesTooLong(Connection& db, CheckFacts* f) {
  const ColumnFacts* name = f->tasks.Column("Name");
  if (!name || !f->entities.found || !f->entities.Column("Name")) return;
  // A column without a limit holds any name, so the answer is zero without a query. Going on would
  // compare lengths with 0 and count every customer that has a name.
  if (name->chars == 0) {
    f->names_too_long = 0;
    return;
  }
  const std::string limit = std::to_string(name->chars);
  const std::string sql = db.dialect() == Dialect::kSqlServer
                              ? "select count(*) from " + CustomerTable(db.dialect()) +
                                    " where len(ltrim(rtrim(Name))) > " + limit
                              : "select count(*) from Entities where length(trim(Name)) > " + limit;
  std::string count;
  if (One(db, sql, &count).ok() && !count.empty()) f->names_too_long = Number(Value(count));
}

// One right, asked by `sql`; unknown when the server cannot answer it.
void Right(Connection& db, const std::string& what, const std::string& sql, CheckFacts* f) {
  std::string value;
  Answer granted = Answer::kUnknown;
  // An empty value is a NULL answer, which has_perms_by_name gives when it cannot resolve what it
  // was asked about. It stays unknown instead of being taken for a refusal.
  if (One(db, sql, &value).ok() && !value.empty())
    granted = Truth(value) ? Answer::kYes : Answer::kNo;
  f->rights.push_back({what, granted});
}

void Rights(Connection& db, CheckFacts* f) {
  const bool sql = db.dialect() == Dialect::kSqlServer;
  // SQLite has no grants to ask about, so the list of rights stays empty there.
  if (!sql && db.dialect() != Dialect::kPostgres) return;
  const auto table = [&](const std::string& right, const std::string& name) {
    Right(db, right + " on " + name,
          sql ? "select has_perms_by_name('" + name + "', 'OBJECT', '" + right + "')"
              : "select has_table_privilege(to_regclass('" + name + "'), '" + right + "')",
          f);
  };
  if (f->tasks.found) table("SELECT", "Tasks");
  if (f->entities.found) table("SELECT", "Entities");
  // UPDATE is asked column by column, since a login may be granted these columns without the whole
  // table. Columns ReadTable did not find are passed over.
  for (const char* column : {"Name", "State", "StateLog"}) {
    if (!f->tasks.Column(column)) continue;
    Right(db, std::string("UPDATE on Tasks.") + column,
          sql ? std::string("select has_perms_by_name('Tasks', 'OBJECT', 'UPDATE', '") + column +
                    "', 'COLUMN')"
              : std::string("select has_column_privilege(to_regclass('Tasks'), lower('") + column +
                    "'), 'UPDATE')",
          f);
  }
  // EXECUTE on sp_getapplock is public's on SQL Server; a site may have revoked it.
  Right(db, sql ? "EXECUTE on sp_getapplock" : "EXECUTE on pg_try_advisory_lock",
        sql ? "select has_perms_by_name('sys.sp_getapplock', 'OBJECT', 'EXECUTE')"
            : "select has_function_privilege('pg_try_advisory_lock(bigint)', 'EXECUTE')",
        f);
}

void Triggers(Connection& db, CheckFacts* f) {
  std::string sql;
  switch (db.dialect()) {
    case Dialect::kSqlServer:
      sql =
          "select t.name, t.is_instead_of_trigger, t.is_disabled from sys.triggers t join "
          "sys.trigger_events e on e.object_id = t.object_id where t.parent_id = "
          "object_id('Tasks') and e.type_desc = 'UPDATE' order by t.name";
      break;
    case Dialect::kPostgres:
      // tgtype: 16 an UPDATE trigger, 64 an INSTEAD OF one.
      sql =
          "select tgname, case when tgtype & 64 <> 0 then 1 else 0 end, case tgenabled when "
          "'D' then 1 else 0 end from pg_trigger where tgrelid = to_regclass('Tasks') and not "
          "tgisinternal and tgtype & 16 <> 0 order by tgname";
      break;
    default:
      sql =
          "select name, case when lower(sql) like '%instead of%' then 1 else 0 end, 0 from "
          "sqlite_master where type = 'trigger' and lower(tbl_name) = 'tasks' and "
          "(lower(sql) like '%update on%' or lower(sql) like '%update of%') order by name";
  }
  std::vector<Row> rows;
  if (!Rows(db, sql, &rows).ok()) return;
  // Set only after the query succeeded, so an empty list with this flag means no UPDATE triggers,
  // and without it means nobody could tell.
  f->triggers_known = true;
  for (const Row& r : rows)
    f->triggers.push_back({Outside(r[0].text()), Truth(r[1].text()), Truth(r[2].text())});
}

// Sizes the waiting work in two passes: first it reads the waiting calls and groups them by
// caller, then it searches each caller once. Provided the counters start at zero, every call in
// `waiting` ends in exactly one of too_long_for_state, not_looked_up, no_customer, nameless and
// would_name. A new branch must keep that sum.
void Work(Connection& db, const CallerMatch& match, Clock::time_point deadline, CheckFacts* f) {
  Recordset tasks;
  const Clock::time_point start = Clock::now();
  f->calls_read = tasks.Open(db, TaskQuery(db.dialect()));
  f->query_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!f->calls_read.ok()) return;
  f->calls_known = true;
  const int state = tasks.ColumnIndex("State");
  const size_t state_limit = state < 0 ? 0 : tasks.TextLimit(static_cast<size_t>(state));
  // Five calls from one number cost a single search, and all five are added to whichever total
  // that search decides.
  std::map<std::string, uint64_t> callers;  // caller → its calls
  for (; !tasks.Eof(); tasks.MoveNext()) {
    ++f->waiting;
    const std::string caller = Trim(ParseJSON(tasks.Field("CustomData").text(), "V"));
    f->longest_caller = std::max(f->longest_caller, Utf16Length(caller));
    if (!FitsColumn(caller, state_limit))
      ++f->too_long_for_state;
    else
      ++callers[caller];
  }
  // The first pass must be over before the searches begin, as they run on the same connection.
  tasks.Close();
  CustomerLookup lookup(db, match);
  size_t searched = 0;
  for (const auto& [caller, calls] : callers) {
    // The loop goes on after a stop so that the remaining calls are still counted as not looked
    // up. The order of the tests matters: after a failure nothing more is searched, and the
    // counter lets caller 2000 through but stops caller 2001.
    if (!f->lookup_failure.ok() || ++searched > kMostLookups || Clock::now() > deadline) {
      f->not_looked_up += calls;
      continue;
    }
    FoundName found;
    if (Status s = lookup.Find(caller, &found); !s.ok()) {
      f->lookup_failure = s;
      f->not_looked_up += calls;
    } else if (!found) {
      f->no_customer += calls;
    } else if (found->is_null() || found->text().empty()) {
      f->nameless += calls;
    } else {
      f->would_name += calls;
    }
  }
}

// How many numbers more than one customer holds: a call from one of them
// is named after the first by key, which may not be who called.
void SharedNumbers(Connection& db, const PhoneRule& rule, Clock::time_point deadline,
                   CheckFacts* f) {
  // Reads every customer once and counts holders per number, as `rule` reads the numbers out of
  // CustomData.
  Recordset customers;
  if (!customers.Open(db, "select CustomData from " + CustomerTable(db.dialect())).ok()) return;
  std::unordered_map<std::string, uint32_t> holders;
  for (; !customers.Eof(); customers.MoveNext()) {
    // Leaves before shared_numbers is set: a count over part of the customers would look like a
    // full answer and be too low.
    if (Clock::now() > deadline) return;
    std::vector<std::string> numbers = NumbersIn(customers.FieldAt(0).text(), rule);
    std::sort(numbers.begin(), numbers.end());
    // Unique drops only neighbours, hence the sort before it. Without this step a customer listing
    // one number twice would pass for two holders. If A lists 555 twice and B lists it once, 555
    // has two holders and adds one to shared_numbers.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (const std::string& n : numbers) ++holders[n];
  }
  f->shared_numbers = 0;
  for (const auto& [number, count] : holders)
    if (count > 1) ++f->shared_numbers;
}

// Asks whether another session holds the work lock, without trying to take it. When the question
// fails, turn_held keeps its earlier value; the holder's description is an extra whose absence
// changes nothing else. SQLite has no branch here, so both facts stay as they were.
void Turn(Connection& db, CheckFacts* f) {
  std::string value;
  if (db.dialect() == Dialect::kSqlServer) {
    // APPLOCK_TEST asks without taking: 1 when the lock could be granted now.
    if (!One(db,
             "select applock_test('public', N'mutfaknotgonder ' + db_name(), 'Exclusive', "
             "'Session')",
             &value)
             .ok() ||
        value.empty())
      return;
    // The server answers 0 when the lock could not be granted now, which means another session has
    // it.
    f->turn_held = value == "0" ? Answer::kYes : Answer::kNo;
    if (f->turn_held != Answer::kYes) return;
    std::vector<Row> rows;
    // Where the login may see the server's sessions.
    if (Rows(db,
             "select top 1 s.host_name, s.program_name from sys.dm_tran_locks l join "
             "sys.dm_exec_sessions s on s.session_id = l.request_session_id where "
             "l.resource_type = 'APPLICATION' and l.resource_database_id = db_id() and "
             "l.resource_description like N'%mutfaknotgonder %' and l.request_session_id <> "
             "@@spid",
             &rows)
            .ok() &&
        !rows.empty())
      f->holder = "host " + Outside(rows[0][0].text()) + ", program " + Outside(rows[0][1].text());
  } else if (db.dialect() == Dialect::kPostgres) {
    // The agent's advisory key, as pg_locks shows it (link/work_turn.cpp).
    const std::string held =
        " from pg_locks l join pg_stat_activity a on a.pid = l.pid where l.locktype = "
        "'advisory' and l.granted and l.classid = 1836414054 and l.objid = 1634430575 and "
        "l.objsubid = 1 and l.database = (select oid from pg_database where datname = "
        "current_database())";
    std::vector<Row> rows;
    if (!Rows(db,
              "select coalesce(a.client_hostname, host(a.client_addr), 'local socket'), "
              "a.application_name" +
                  held,
              &rows)
             .ok())
      return;
    // Unlike on SQL Server, one query gives both answers: a row means the lock is held, and that
    // same row describes the holder.
    f->turn_held = rows.empty() ? Answer::kNo : Answer::kYes;
    if (!rows.empty())
      f->holder = "host " + Outside(rows[0][0].text()) + ", program " + Outside(rows[0][1].text());
  }
}

void Server(Connection& db, CheckFacts* f) {
  std::vector<Row> rows;
  switch (db.dialect()) {
    case Dialect::kSqlServer:
      if (Rows(db,
               "select cast(serverproperty('ProductVersion') as nvarchar(128)), "
               "cast(serverproperty('Edition') as nvarchar(128))",
               &rows)
              .ok() &&
          !rows.empty()) {
        f->product_version = rows[0][0].text();
        f->edition = rows[0][1].text();
      }
      // Asked separately from the version, so a failure of either query costs only its own facts.
      if (Rows(db,
               "select compatibility_level, collation_name, is_read_committed_snapshot_on from "
               "sys.databases where name = db_name()",
               &rows)
              .ok() &&
          !rows.empty()) {
        f->compatibility = static_cast<int>(std::max<int64_t>(0, Number(rows[0][0])));
        f->collation = rows[0][1].text();
        f->snapshot_reads = Truth(rows[0][2].text()) ? Answer::kYes : Answer::kNo;
      }
      break;
    case Dialect::kPostgres:
      (void)One(db, "select 'PostgreSQL ' || current_setting('server_version')",
                &f->product_version);
      break;
    default:
      (void)One(db, "select 'SQLite ' || sqlite_version()", &f->product_version);
  }
}

// Rows another session holds: on SQL Server those the agent's read passes
// over (a count that reads uncommitted rows less one that reads past held
// ones); PostgreSQL's row locks are not listed, so the sessions that changed
// Tasks and have not committed are counted instead.
void Held(Connection& db, CheckFacts* f) {
  std::string value;
  if (db.dialect() == Dialect::kSqlServer) {
    // With 12 rows in the uncommitted count and 10 in the one that passes over held rows, 2 are
    // held. The counts are not taken at one instant, so rows changing between them could make the
    // difference negative; it is then reported as 0.
    if (One(db,
            "select (select count(*) from Tasks with (nolock)) - (select count(*) from " +
                WaitingCallRows(db.dialect()).from + ")",
            &value)
            .ok() &&
        !value.empty())
      f->held_rows = std::max<int64_t>(0, Number(Value(value)));
  } else if (db.dialect() == Dialect::kPostgres) {
    if (One(db,
            "select count(distinct pid) from pg_locks where relation = to_regclass('Tasks') and "
            "mode = 'RowExclusiveLock' and granted and pid <> pg_backend_pid()",
            &value)
            .ok() &&
        !value.empty())
      f->holding_sessions = Number(Value(value));
  }
}

// Measures what a tick has to read: the rows behind the waiting-call query and whether an index
// can narrow them by Name. `value` serves both queries, which is sound because One empties it
// before asking; a failed second query cannot see the first one's count.
void TickCost(Connection& db, CheckFacts* f) {
  std::string value;
  const std::string from = WaitingCallRows(db.dialect()).from;
  if (One(db, "select count(*) from " + from, &value).ok() && !value.empty())
    f->task_rows = Number(Value(value));
  std::string sql;
  switch (db.dialect()) {
    // An index led by Name, or one filtered on it.
    case Dialect::kSqlServer:
      // Only the leading key column counts: an index on (Name, State) is found, one on (State,
      // Name) is not, unless its filter mentions Name.
      sql =
          "select (select count(*) from sys.index_columns ic join sys.columns c on c.object_id = "
          "ic.object_id and c.column_id = ic.column_id where ic.object_id = object_id('Tasks') "
          "and ic.key_ordinal = 1 and c.name = 'Name') + (select count(*) from sys.indexes where "
          "object_id = object_id('Tasks') and has_filter = 1 and filter_definition like "
          "'%[[]Name]%')";
      break;
    case Dialect::kPostgres:
      // The left join keeps indexes whose first key is an expression and so matches no column;
      // their predicate may still mention the name.
      sql =
          "select count(*) from pg_index i left join pg_attribute a on a.attrelid = i.indrelid "
          "and a.attnum = i.indkey[0] where i.indrelid = to_regclass('Tasks') and (a.attname = "
          "'name' or pg_get_expr(i.indpred, i.indrelid) like '%name%')";
      break;
    default:
      sql =
          "select count(*) from pragma_index_list('Tasks') l, pragma_index_info(l.name) i "
          "where i.seqno = 0 and lower(i.name) = 'name'";
  }
  if (One(db, sql, &value).ok() && !value.empty())
    f->name_index = Number(Value(value)) > 0 ? Answer::kYes : Answer::kNo;
}

}  // namespace

void GatherFacts(Connection& db, const CallerMatch& match, Clock::time_point deadline,
                 CheckFacts* f) {
  f->dialect = db.dialect();
  f->dbms_name = db.dbms_name();
  f->dbms_version = db.dbms_version();
  // A row or lock another program holds is reported, never waited for.
  (void)db.SetLockTimeout(0);
  // A section is checked only before it begins; one already running is not cut off here. Each
  // refused section is recorded by name, so the report can tell "not asked" from "nothing found".
  const auto in_time = [&](const char* section) {
    if (Clock::now() < deadline) return true;
    f->out_of_time.push_back(section);
    return false;
  };
  if (in_time("tables")) {
    ReadTable(db, "Tasks", &f->tasks);
    ReadTable(db, "Entities", &f->entities);
  }
  if (in_time("permissions")) Rights(db, f);
  if (f->tasks.found && in_time("triggers")) Triggers(db, f);
  // Four readings share this one time check. Work and SharedNumbers also watch the deadline as
  // they loop, while Held and Turn are short queries that run even if Work used up the time.
  if (f->tasks.found && in_time("work")) {
    Work(db, match, deadline, f);
    Held(db, f);
    if (match.by_number) SharedNumbers(db, match.rule, deadline, f);
    Turn(db, f);
  }
  // Belongs to "tables" but runs later. The name is not recorded twice: had the first check
  // failed, tasks.found would not have been set.
  if (f->tasks.found && in_time("tables")) NamesTooLong(db, f);
  if (in_time("server")) Server(db, f);
  if (f->tasks.found && in_time("tick")) TickCost(db, f);
}
