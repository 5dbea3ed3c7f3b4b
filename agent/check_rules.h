// The pre-flight check's judgement: what was found in a restaurant's
// database (the facts), and the verdict each fact earns, with what to do
// about it. No I/O here: the facts are gathered by check_facts, printed by
// check_report.
#ifndef AGENT_CHECK_RULES_H_
#define AGENT_CHECK_RULES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "database/connection.h"
#include "utilities/status.h"

enum class Verdict { kOk, kWarning, kProblem };

// One line of the report, before it is fitted to the screen. Text from
// outside the agent (names, paths, versions) is marked as such.
struct Finding {
  Verdict verdict = Verdict::kOk;
  std::string section;  // "settings", "tables", ...
  std::string what;     // what was found
  std::string todo;     // what to do; empty when ok
};

// A yes or no the server may not answer.
enum class Answer { kUnknown, kYes, kNo };

struct ColumnFacts {
  std::string name;
  bool found = false;
  std::string type;   // as the catalog names it, lower case
  int64_t chars = 0;  // the most characters it takes; 0 any number
  bool nullable = true;
};

struct TableFacts {
  std::string name;
  Status read;  // the catalog's answer failed
  bool found = false;
  std::vector<ColumnFacts> columns;  // those the agent uses, in its order
  std::vector<std::string> key;      // the primary key's columns
  const ColumnFacts* Column(const std::string& name) const;
};

struct RightFacts {
  std::string what;  // "SELECT on Tasks", "UPDATE on Tasks.State", ...
  Answer granted = Answer::kUnknown;
};

struct TriggerFacts {
  std::string name;  // outside text
  bool instead_of = false;
  bool disabled = false;
};

struct CheckFacts {
  // Settings.
  std::string settings_path;
  bool settings_found = false;
  std::string settings_refusal;  // why a file that exists was not read
  bool settings_undecodable = false;
  int remote_mode = 0;
  std::string driver_choice, protection, local_mode_note, server, database;
  bool server_cannot_encrypt = false;  // its pre-login answer said so
  Status connect;
  // What the server is.
  Dialect dialect = Dialect::kOther;
  std::string dbms_name, dbms_version;
  // Tables.
  TableFacts tasks, entities;
  int64_t names_too_long = -1;  // customers whose name exceeds Tasks.Name; -1 unknown
  // Permissions: empty on an engine with no logins.
  std::vector<RightFacts> rights;
  Status rights_read;
  // Triggers on Tasks that fire on UPDATE.
  bool triggers_known = false;
  std::vector<TriggerFacts> triggers;
  // The work waiting.
  Status calls_read;
  bool calls_known = false;
  uint64_t waiting = 0;        // rows of the task query
  uint64_t would_name = 0;     // calls whose caller has a customer with a name
  uint64_t no_customer = 0;    // calls whose caller has no customer yet
  uint64_t nameless = 0;       // calls whose customer has no name
  uint64_t not_looked_up = 0;  // calls whose caller the check left unsearched for time
  uint64_t too_long_for_state = 0;
  size_t longest_caller = 0;  // characters, as nvarchar counts them
  double query_seconds = 0;   // the task query, once
  // Rows of Tasks another session's open transaction holds, which a read on
  // SQL Server passes over; -1 unknown.
  int64_t held_rows = -1;
  // PostgreSQL: other sessions with uncommitted changes to Tasks; -1 unknown.
  int64_t holding_sessions = -1;
  Status lookup_failure;
  // Matching by number: how many numbers more than one customer holds; -1
  // when not counted.
  int64_t shared_numbers = -1;
  // The work turn: another agent holds it now.
  Answer turn_held = Answer::kUnknown;
  std::string holder;  // host and program, outside text; empty unknown
  // Server.
  std::string product_version, edition, collation;
  int compatibility = 0;
  Answer snapshot_reads = Answer::kUnknown;
  // Tick cost.
  int64_t task_rows = -1;
  Answer name_index = Answer::kUnknown;
  // Sections left out because the check ran out of time.
  std::vector<std::string> out_of_time;
};

// Above this many rows a scan of Tasks each tick is worth an index.
constexpr int64_t kLargeTasks = 50000;

// The findings, in the report's order: settings, tables, permissions,
// triggers, the work, the server, the tick's cost.
std::vector<Finding> Judge(const CheckFacts& facts);

// 1 when some finding is a problem, 0 otherwise.
int ExitCodeOf(const std::vector<Finding>& findings);

#endif  // AGENT_CHECK_RULES_H_
