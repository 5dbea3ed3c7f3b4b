/*
 * Runs the pre-flight check from settings to exit code. RunChecks reads the settings, connects
 * through the link module, lets GatherFacts question the database, closes the connection and hands
 * the collected CheckFacts to Judge, whose findings give both the exit code and the report lines.
 * A failed login does not end the check early: its status goes into the facts and is judged with
 * the rest. RunCheck only decides where the finished lines go.
 */
#include "agent/check.h"

#include <algorithm>
#include <chrono>

#include "agent/check_facts.h"
#include "agent/check_report.h"
#include "agent/console.h"
#include "agent/diagnostics.h"
#include "agent/settings_watch.h"
#include "config/settings.h"
#include "link/baglanmodul.h"
#include "link/password_masking.h"

namespace {

// The whole check ends within a minute: the login has its own bound, and
// no section is begun past this.
constexpr auto kFactsDeadline = std::chrono::seconds(40);
// A statement of the check's waits no longer than this.
constexpr int kCheckStatementSeconds = 10;

}  // namespace

CheckOutcome RunChecks(const Options& options,
                       const std::function<void(const std::string&)>& observe) {
  // The time starts before the settings are read and the login is made, so a slow login leaves
  // less of it for the sections GatherFacts may begin.
  const auto deadline = std::chrono::steady_clock::now() + kFactsDeadline;
  CheckFacts facts;
  facts.settings_path =
      options.settings_path.empty() ? DefaultSettingsPath() : options.settings_path;
  SettingsWatch watch;
  watch.Saw(facts.settings_path);
  facts.settings_found = watch.existed();
  LoadedSettings loaded = LoadSettings(facts.settings_path);
  KeepSecrets(PasswordReadings(loaded.connection_text));
  facts.settings_undecodable = loaded.undecodable;
  if (!loaded.refusal.ok()) facts.settings_refusal = loaded.refusal.message();

  // Connected as Mutfaknotgonder::Connect connects, its bounds the agent's.
  baglanmodul::Module module;
  module.options.odbc_driver = options.odbc_driver;
  module.options.bounds = options.bounds;
  // This can only shorten the agent's own bound: 30 seconds becomes 10, while 5 stays 5.
  module.options.bounds.statement_timeout_seconds =
      std::min(module.options.bounds.statement_timeout_seconds, kCheckStatementSeconds);
  module.options.settings_path = facts.settings_path;
  module.options.settings_missing = !facts.settings_found;
  module.SettingsConnectionText = std::move(loaded.connection_text);
  module.ChooseMode();
  facts.remote_mode = module.RemoteMode;
  // Undecodable text is not tried as a connection. The refusal stands in as the connect result, so
  // GatherFacts is skipped and Judge still receives the reason.
  if (facts.settings_undecodable) {
    facts.connect = loaded.refusal;
  } else {
    facts.connect = module.ConnectDatabase();
    KeepSecrets(module.attempt.password_texts);
  }
  const baglanmodul::LinkAttempt& how = module.attempt;
  facts.driver_choice = how.driver_choice;
  facts.protection = how.protection;
  facts.server_cannot_encrypt = how.server_cannot_encrypt;
  facts.local_mode_note = how.local_mode_note;
  facts.server = how.server;
  facts.database = how.database;
  if (facts.connect.ok()) {
    if (observe) module.DbConnection.ObserveStatements(observe);
    GatherFacts(module.DbConnection, options.match, deadline, &facts);
  }
  module.DbConnection.Close();

  CheckOutcome outcome;
  const std::vector<Finding> findings = Judge(facts);
  outcome.exit_code = ExitCodeOf(findings);
  outcome.lines = ReportLines(findings, Scrubbed);
  return outcome;
}

int RunCheck(const Options& options) {
  const CheckOutcome outcome = RunChecks(options);
  // With --log the report joins the agent's lines there, as a run's would.
  std::string report;
  for (const std::string& line : outcome.lines) {
    if (LogsToFile())
      WriteLine(Priority::kInfo, line);
    else
      report += line + "\n";
  }
  if (!report.empty()) PrintOut(report);
  return outcome.exit_code;
}
