/*
 * Turns the gathered facts into an ordered list of findings, and that list into an exit code.
 * Judge() makes a Judgement for a single run, which calls one method per section; they read the
 * same facts and append to one shared list through Say(), so the order of the calls is the order
 * of the report. Settings come first, and a failed connection ends the run there, since the later
 * sections judge what was learned through it. Many facts have an unknown state, such as -1 or
 * Answer::kUnknown, which has to be kept apart from zero or no.
 */
#include "agent/check_rules.h"

#include "utilities/ascii.h"
#include "utilities/outside_text.h"

namespace {

// "1 call", "2 calls": a count as the report says it.
std::string Counted(uint64_t n, const char* one, const char* many) {
  // Zero takes the plural, as in "0 calls". The count is unsigned, so callers with a signed count
  // rule out -1 first; otherwise it would print as a huge number.
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The columns each table must have for the agent, in the order it names them.
const char* const kTaskColumns[] = {"Name", "State", "StateLog", "CustomData", "StartDate"};
const char* const kEntityColumns[] = {"Name", "CustomData"};

// The time of day a call gets comes from a date-time exactly; text is read
// as an ISO date-time, and anything else gives no real time.
bool StartTypeExact(const std::string& type) {
  // The prefixes admit longer names such as "timestamp without time zone" and "time with time
  // zone". The blank in "time " keeps that test to the type time itself. A plain "date" is not
  // exact, as it holds no time of day. The comparison is case-sensitive and relies on types
  // arriving in lower case.
  return type == "datetime" || type == "datetime2" || type == "smalldatetime" ||
         type == "datetimeoffset" || type == "time" || type.rfind("timestamp", 0) == 0 ||
         type.rfind("time ", 0) == 0;
}
bool TextType(const std::string& type) {
  return type.find("char") != std::string::npos || type.find("text") != std::string::npos;
}

// Gives, for example, "nvarchar(50)" for 50 characters, "nvarchar(max)" for 0, and "datetime not
// null" for a date column that refuses nulls. A length is shown only for text types.
std::string TypeText(const ColumnFacts& c) {
  std::string text = Outside(c.type);
  if (TextType(c.type) && c.chars > 0) text += "(" + std::to_string(c.chars) + ")";
  // SQL Server's unbounded kinds, as they are declared.
  if (c.chars == 0 && (c.type == "nvarchar" || c.type == "varchar")) text += "(max)";
  return text + (c.nullable ? "" : " not null");
}

// Holds the facts by reference, so they have to outlive it. The findings are not cleared between
// runs, so an object is good for one Run() only.
class Judgement {
 public:
  explicit Judgement(const CheckFacts& facts) : f_(facts) {}

  std::vector<Finding> Run() {
    Settings();
    // Without this return the untouched defaults would be judged as facts: found is false by
    // default, so an unreachable server would also be reported as having no Tasks table.
    if (!f_.connect.ok()) return out_;
    Tables();
    Permissions();
    Triggers();
    Work();
    Server();
    TickCost();
    NotApplicable();
    // A section cut short may have left facts unknown, and unknown facts often say nothing; this
    // warning tells the reader that the silence is not an ok.
    if (!f_.out_of_time.empty()) {
      std::string sections;
      for (const std::string& s : f_.out_of_time) sections += (sections.empty() ? "" : ", ") + s;
      Say(Verdict::kWarning, "check", "not checked, for want of time: " + sections,
          "run the check again when the server is less busy");
    }
    return out_;
  }

 private:
  void Say(Verdict verdict, const char* section, std::string what, std::string todo = "") {
    out_.push_back({verdict, section, std::move(what), std::move(todo)});
  }
  bool Sql() const { return f_.dialect == Dialect::kSqlServer; }
  bool Postgres() const { return f_.dialect == Dialect::kPostgres; }

  void Settings() {
    const std::string path = Outside(f_.settings_path);
    // A refusal is judged before settings_found, so a file that exists but could not be read is a
    // problem and is not mistaken for local mode without a file.
    if (!f_.settings_refusal.empty() || f_.settings_undecodable) {
      Say(Verdict::kProblem, "settings",
          "settings file " + path + " not read: " + f_.settings_refusal,
          "save the POS's settings again, or name the right file with --settings");
    } else if (!f_.settings_found) {
      Say(Verdict::kWarning, "settings", "no settings file at " + path + ": local mode",
          "name the POS's settings file with --settings, unless this machine's SQL Server holds "
          "the POS's database");
    } else {
      Say(Verdict::kOk, "settings", "settings file " + path + " read");
    }
    // The optional parts are appended only when known, giving for instance "server mode, server A,
    // database B". Any remote_mode other than 0 counts as server mode.
    std::string mode = f_.remote_mode ? "server mode" : "local mode";
    if (!f_.server.empty()) mode += ", server " + f_.server;
    if (!f_.database.empty()) mode += ", database " + f_.database;
    if (!f_.local_mode_note.empty()) mode += "; " + f_.local_mode_note;
    Say(Verdict::kOk, "settings", mode);
    if (!f_.driver_choice.empty()) Say(Verdict::kOk, "settings", "driver: " + f_.driver_choice);
    if (!f_.protection.empty()) {
      // The verdict hangs on the wording: "is not checked" fails this prefix and warns, as does
      // any other text. Whoever changes the wording where protection is filled in has to change it
      // here too.
      const bool checked =
          f_.protection.rfind("encrypted; the server's certificate is checked", 0) == 0;
      Say(checked ? Verdict::kOk : Verdict::kWarning, "settings", "link: " + f_.protection,
          checked ? ""
                  : "have the certificate checked: see the manual, \"How the link is protected\"");
    }
    if (f_.server_cannot_encrypt)
      Say(Verdict::kProblem, "settings",
          "link: the server answers that it cannot encrypt, so the agent sends it no login",
          "every SQL Server since 2005 can: find what between this machine and the server removes "
          "its offer (a proxy, a firewall that inspects TDS), or give the server a certificate; "
          "see the manual, \"How the link is protected\"");
    if (!f_.connect.ok()) {
      Say(Verdict::kProblem, "settings", "cannot connect: " + f_.connect.Reason(),
          "the agent cannot work until it connects: fix the settings or the server, then check "
          "again");
    } else {
      Say(Verdict::kOk, "settings",
          "connected to " + Outside(f_.dbms_name) + " " + Outside(f_.dbms_version));
    }
  }

  // Judges one table against the columns the agent needs. A failed read comes before the test of
  // found, because a table whose catalog entry could not be read is not known to be missing: that
  // is a warning, while a missing table is a problem.
  void Table(const TableFacts& t, const char* const* columns, size_t count) {
    if (!t.read.ok()) {
      Say(Verdict::kWarning, "tables",
          t.name + ": its columns could not be read: " + t.read.Reason(),
          "check with a login that may see the catalog");
      return;
    }
    if (!t.found) {
      Say(Verdict::kProblem, "tables", t.name + " is missing (or hidden from this login)",
          "connect to the POS's own database, or grant the login SELECT on " + t.name);
      return;
    }
    std::string missing, found;
    // Walks the required names and not the table's own list, so both texts follow the agent's
    // order. A column counts as missing when it has no entry and also when its entry says it was
    // not found.
    for (size_t i = 0; i < count; ++i) {
      const ColumnFacts* c = t.Column(columns[i]);
      if (!c || !c->found)
        missing += (missing.empty() ? "" : ", ") + std::string(columns[i]);
      else
        found += (found.empty() ? "" : ", ") + std::string(columns[i]) + " " + TypeText(*c);
    }
    std::string key;
    // A key of several columns is joined with a plus, as in "A+B". An empty key shows as "none" in
    // the ok line and earns a problem of its own further down.
    for (const std::string& k : t.key) key += (key.empty() ? "" : "+") + Outside(k);
    Say(Verdict::kOk, "tables",
        t.name + ": key " + (key.empty() ? std::string("none") : key) + "; " + found);
    if (!missing.empty())
      Say(Verdict::kProblem, "tables", t.name + " lacks column " + missing,
          "this is not the POS's " + t.name + ": connect to the POS's own database");
    if (t.key.empty())
      Say(Verdict::kProblem, "tables", t.name + " has no primary key the login may see",
          "the agent writes a call by its key: give " + t.name + " its primary key");
  }

  void Tables() {
    // Both tables are judged before the return below, so a missing Tasks does not hide what is
    // wrong with Entities.
    Table(f_.tasks, kTaskColumns, std::size(kTaskColumns));
    Table(f_.entities, kEntityColumns, std::size(kEntityColumns));
    if (!f_.tasks.found) return;
    const ColumnFacts* state = f_.tasks.Column("State");
    // Without calls_known, longest_caller is still 0 and any State would seem wide enough.
    if (state && state->found && f_.calls_known) {
      const std::string longest = "the longest caller value waiting has " +
                                  std::to_string(f_.longest_caller) + " characters";
      // A limit of 0 means unbounded and never warns. With State at 50, a caller of 50 characters
      // fits, and one of 51 warns and proposes nvarchar(51). The cast keeps the comparison signed
      // on both sides.
      if (state->chars > 0 && static_cast<int64_t>(f_.longest_caller) > state->chars)
        Say(Verdict::kWarning, "tables", longest + "; State takes " + std::to_string(state->chars),
            "widen State, or such calls stay waiting: ALTER TABLE Tasks ALTER COLUMN State "
            "nvarchar(" +
                std::to_string(f_.longest_caller) + ")");
      else
        Say(Verdict::kOk, "tables", longest + ": State holds it");
    }
    const ColumnFacts* log = f_.tasks.Column("StateLog");
    if (log && log->found) {
      // Widths of 1 to 7 warn; 0 is unbounded and passes.
      if (log->chars > 0 && log->chars < 8)
        Say(Verdict::kWarning, "tables",
            "StateLog takes " + std::to_string(log->chars) + " characters, not the 8 of a time",
            "widen StateLog to 8 characters, or no call is completed");
      else
        Say(Verdict::kOk, "tables", "StateLog holds a time of 8 characters");
    }
    const ColumnFacts* name = f_.tasks.Column("Name");
    // An unknown count of -1 matches neither branch, so the report does not claim that the names
    // fit.
    if (name && name->found && name->chars > 0 && f_.names_too_long > 0)
      Say(Verdict::kWarning, "tables",
          Counted(f_.names_too_long, "customer's name is", "customers' names are") +
              " longer than Tasks.Name (" + std::to_string(name->chars) + ") and would be cut",
          "widen Tasks.Name if the cut names are not enough to know the customer by");
    else if (name && name->found && f_.names_too_long == 0)
      Say(Verdict::kOk, "tables", "every customer's name fits Tasks.Name");
    const ColumnFacts* start = f_.tasks.Column("StartDate");
    if (start && start->found) {
      if (StartTypeExact(start->type))
        Say(Verdict::kOk, "tables", "StartDate is a " + Outside(start->type) + ": read exactly");
      else
        Say(Verdict::kWarning, "tables",
            "StartDate is " + Outside(start->type) + ": read as text, its time taken from it",
            "make sure the POS writes it as 'YYYY-MM-DD HH:MM:SS'");
    }
  }

  void Permissions() {
    if (!Sql() && !Postgres()) return;
    if (!f_.rights_read.ok()) {
      Say(Verdict::kWarning, "permissions",
          "the login's rights could not be read: " + f_.rights_read.Reason(),
          "check them with the database's administrator");
      return;
    }
    // Each missing right gets its own problem with its own GRANT, while granted and unknown rights
    // are gathered into one line apiece. The problems are said inside the loop and so come before
    // both lines.
    std::string granted, unknown;
    for (const RightFacts& r : f_.rights) {
      if (r.granted == Answer::kYes) {
        granted += (granted.empty() ? "" : ", ") + r.what;
      } else if (r.granted == Answer::kNo) {
        Say(Verdict::kProblem, "permissions", "the login lacks " + r.what,
            "GRANT " + GrantOf(r.what) + " TO the agent's login");
      } else {
        unknown += (unknown.empty() ? "" : ", ") + r.what;
      }
    }
    if (!granted.empty()) Say(Verdict::kOk, "permissions", "granted: " + granted);
    if (!unknown.empty())
      Say(Verdict::kWarning, "permissions", "not known: " + unknown,
          "ask the database's administrator whether the login has them");
  }

  // "UPDATE on Tasks.State" as a grant: "UPDATE (State) ON Tasks".
  static std::string GrantOf(const std::string& what) {
    // For "UPDATE on Tasks.State" the separator is found at 6 and skipping its 4 characters leaves
    // "Tasks.State", which splits at the dot. "SELECT on Tasks" has no dot and becomes "SELECT ON
    // Tasks". Text without " on " is returned as it is. The object is taken to be a table or
    // table.column, since the first dot is where it splits.
    const size_t on = what.find(" on ");
    if (on == std::string::npos) return what;
    const std::string right = what.substr(0, on), object = what.substr(on + 4);
    const size_t dot = object.find('.');
    if (dot == std::string::npos) return right + " ON " + object;
    return right + " (" + object.substr(dot + 1) + ") ON " + object.substr(0, dot);
  }

  void Triggers() {
    // An empty list means no triggers only when triggers_known is set; otherwise nothing is said.
    if (!f_.triggers_known || !f_.tasks.found) return;
    if (f_.triggers.empty()) {
      Say(Verdict::kOk, "triggers", "no trigger on Tasks fires on UPDATE");
      return;
    }
    for (const TriggerFacts& t : f_.triggers) {
      const std::string kind = std::string(t.instead_of ? "INSTEAD OF" : "AFTER") + " UPDATE";
      // Disabled is tested first, so a disabled INSTEAD OF trigger is ok and not a warning.
      if (t.disabled) {
        Say(Verdict::kOk, "triggers", kind + " trigger " + t.name + " is disabled");
      } else if (t.instead_of) {
        Say(Verdict::kWarning, "triggers",
            kind + " trigger " + t.name +
                " replaces the agent's write; the agent counts its "
                "calls written whatever the trigger does",
            "make sure the trigger writes State, StateLog and Name as given");
      } else {
        Say(Verdict::kOk, "triggers",
            kind + " trigger " + t.name +
                ": it fires once a call written; the agent trusts "
                "its own answer, not the trigger's row counts");
      }
    }
  }

  // The task query, the shared numbers and the work turn are judged independently, so a failed
  // query still leaves the other two in the report.
  void Work() {
    if (!f_.calls_read.ok()) {
      // Only a refused permission is a problem and so sets the exit code; other failures of the
      // query are warnings.
      Say(f_.calls_read.IsPermissionDenied() ? Verdict::kProblem : Verdict::kWarning, "work",
          "the task query failed: " + f_.calls_read.Reason(),
          "the agent would fail the same way: see the line above about Tasks");
    } else if (f_.calls_known) {
      Say(Verdict::kOk, "work",
          Counted(f_.waiting, "call", "calls") + " waiting; the first cycle would name " +
              std::to_string(f_.would_name));
      // The line opens with no_customer even when it is 0. With 1 and 2 nameless it reads "1 has
      // no customer yet, 2 a customer without a name", followed by what such calls get.
      if (f_.no_customer + f_.nameless + f_.not_looked_up > 0) {
        std::string rest = Counted(f_.no_customer, "has", "have") + " no customer yet";
        if (f_.nameless) rest += ", " + std::to_string(f_.nameless) + " a customer without a name";
        if (f_.not_looked_up)
          rest += ", " + std::to_string(f_.not_looked_up) + " not looked up by the check, for time";
        Say(Verdict::kOk, "work", rest + ": they get their caller and time");
      }
      // Both 0 and the unknown -1 stay silent here, and likewise for holding_sessions below.
      if (f_.held_rows > 0)
        Say(Verdict::kWarning, "work",
            Counted(f_.held_rows, "row of Tasks is", "rows of Tasks are") +
                " held by another session's open transaction: the agent reads "
                "past them, and the count above leaves them out, until it ends",
            "if they stay held, find the program that keeps its transaction open");
      if (f_.holding_sessions > 0)
        Say(Verdict::kWarning, "work",
            Counted(f_.holding_sessions, "other session holds", "other sessions hold") +
                " uncommitted changes to Tasks: the agent reads what they last "
                "committed, and a write to a row they hold waits for them, bounded",
            "if it stays so, find the program that keeps its transaction open");
      if (f_.too_long_for_state > 0)
        Say(Verdict::kWarning, "work",
            Counted(f_.too_long_for_state, "call has", "calls have") +
                " a caller value longer than State",
            "widen State, or they stay waiting");
      if (!f_.lookup_failure.ok())
        Say(f_.lookup_failure.IsPermissionDenied() ? Verdict::kProblem : Verdict::kWarning, "work",
            "the customer search failed: " + f_.lookup_failure.Reason(),
            "the agent's search would fail alike: grant SELECT on Entities");
    }
    // Here 0 is worth an ok line, while -1, not counted, matches neither branch.
    if (f_.shared_numbers > 0)
      Say(Verdict::kWarning, "work",
          std::to_string(f_.shared_numbers) +
              (f_.shared_numbers == 1 ? " number is" : " numbers are") +
              " held by more than one customer: a call from one is named after the first by key",
          "correct the customers' records whose number is not theirs");
    else if (f_.shared_numbers == 0)
      Say(Verdict::kOk, "work", "no number is held by more than one customer");
    if (f_.turn_held == Answer::kYes) {
      Say(Verdict::kWarning, "work",
          "another agent holds the work turn now" +
              (f_.holder.empty() ? std::string() : " (" + f_.holder + ")"),
          "this agent will wait; stop the other if it should not run here");
    } else if (f_.turn_held == Answer::kNo) {
      Say(Verdict::kOk, "work", "no other agent holds the work turn: this one would work");
    }
  }

  void Server() {
    // Engines other than SQL Server get at most a version line, as the facts below are SQL
    // Server's.
    if (!Sql()) {
      if (!f_.product_version.empty()) Say(Verdict::kOk, "server", Outside(f_.product_version));
      return;
    }
    std::string what = "SQL Server " + Outside(f_.product_version);
    if (!f_.edition.empty()) what += ", " + Outside(f_.edition);
    if (f_.compatibility) what += "; compatibility level " + std::to_string(f_.compatibility);
    if (!f_.collation.empty()) what += ", collation " + Outside(f_.collation);
    Say(Verdict::kOk, "server", what);
    if (f_.snapshot_reads != Answer::kUnknown)
      Say(Verdict::kOk, "server",
          f_.snapshot_reads == Answer::kYes
              ? "committed reads come from snapshots: the agent never waits for the POS's rows"
              : "committed reads take locks: the agent reads past rows the POS holds");
  }

  void TickCost() {
    // A row count of -1 means unknown. Leaving here also keeps it from reaching Counted(), which
    // takes an unsigned number.
    if (!f_.tasks.found || f_.task_rows < 0) return;
    char seconds[32];
    // Two decimals, so 0.128 shows as 0.13; snprintf never writes past the buffer.
    std::snprintf(seconds, sizeof seconds, "%.2f", f_.query_seconds);
    Say(Verdict::kOk, "tick",
        std::string("the task query took ") + seconds + " s over " +
            Counted(f_.task_rows, "row", "rows") + " in Tasks");
    if (f_.name_index == Answer::kYes) {
      Say(Verdict::kOk, "tick", "an index on Tasks serves Name = ''");
    } else if (f_.name_index == Answer::kNo) {
      // The agent never creates it: the database is the POS's.
      const std::string create = "CREATE INDEX Tasks_Waiting ON Tasks (Name) WHERE Name = ''";
      // The limit itself is still ok: 50000 rows pass and 50001 warn.
      if (f_.task_rows > kLargeTasks)
        Say(Verdict::kWarning, "tick",
            "no index serves Name = '': each tick reads all " + std::to_string(f_.task_rows) +
                " rows of Tasks",
            "an index of the waiting calls alone lets a tick read only those (with 30000 of "
            "330000 calls waiting, 30000 rows a tick instead of 330000, and the task query in a "
            "half to a tenth of the time); run: " +
                create);
      else
        Say(Verdict::kOk, "tick", "no index serves Name = '', and Tasks is small enough to read");
    }
  }

  void NotApplicable() {
    if (Sql()) return;
    Say(Verdict::kOk, "check",
        Postgres() ? "on PostgreSQL the SQL Server server facts do not apply"
                   : "on SQLite: no logins, rights, work turn or server to check; those sections "
                     "do not apply");
  }

  const CheckFacts& f_;
  std::vector<Finding> out_;
};

}  // namespace

const ColumnFacts* TableFacts::Column(const std::string& column) const {
  // Names match whatever their case, and the first match wins. The entry returned may still have
  // found set to false, so callers test both the pointer and the flag. The pointer holds only
  // while the columns are unchanged.
  for (const ColumnFacts& c : columns)
    if (SameIgnoringCase(c.name, column)) return &c;
  return nullptr;
}

std::vector<Finding> Judge(const CheckFacts& facts) {
  return Judgement(facts).Run();
}

int ExitCodeOf(const std::vector<Finding>& findings) {
  // One problem is enough for 1, wherever it stands in the list; warnings alone, or an empty list,
  // give 0.
  for (const Finding& f : findings)
    if (f.verdict == Verdict::kProblem) return 1;
  return 0;
}
