/*
 * Opens the agent's database connection, in server mode from the settings' text or in local mode
 * when that text is too short. ChooseMode must run before ConnectDatabase, since RemoteMode starts
 * at 0 and would otherwise mean local mode whatever the settings say. ConnectDatabase builds an
 * OLE DB string and hands it to Attempt, which translates it, checks it and opens DbConnection; a
 * failure may lead to one more driver and, in local mode, to a search for the attached file. These
 * attempts share DbConnection and the texts in attempt, which later tries overwrite, except
 * password_texts, which grows.
 */
#include "link/baglanmodul.h"

#include <algorithm>

#include "database/recordset.h"
#include "link/driver_choice.h"
#include "link/freetds_config.h"
#include "link/host_name.h"
#include "link/name_lookup.h"
#include "link/password_masking.h"
#include "link/tls_probe.h"
#include "link/windows_login.h"
#include "utilities/outside_text.h"
#include "utilities/utf8.h"

namespace baglanmodul {

// The look-up compares this with the path the server has recorded, both in upper case, so another
// route to the same file does not match.
const char kLocalDatabaseFile[] = "C:\\KeloPOS-Restaurant\\KeloData\\Kelo POS.mdf";

const char kUntranslatedConnectionString[] = "the connection string of the settings (not shown)";

std::string LocalModeConnectionString(const std::string& host) {
  // The quote opened after User ID= closes after Initial Catalog=, so a reader that honours quotes
  // sees one user value and no database name. AddSessionKeys leaves that user out, because SSPI
  // counts as integrated security.
  return "Provider=SQLNCLI10.1;Integrated Security=SSPI;Persist Security Info=False;User ID="
         "\";Initial Catalog=\";Data Source=" +
         host + ";Initial File Name=" + kLocalDatabaseFile + ";Server SPN=";
}

std::string LocalModeByNameConnectionString(const std::string& host, const std::string& database) {
  std::string text =
      "Provider=SQLNCLI10.1;Integrated Security=SSPI;Persist Security Info=False;Data Source=" +
      host;
  if (database.empty()) return text;
  std::string quoted;
  // Doubling keeps a quote from ending the value: Kelo "POS"; 2 becomes "Kelo ""POS""; 2", with
  // its semicolon inside.
  for (char ch : database) quoted += ch == '"' ? "\"\"" : std::string(1, ch);
  return text + ";Initial Catalog=\"" + quoted + "\"";
}

// Rows of other databases' files are visible only to logins that may see
// every database; without that permission nothing is found.
const char kAttachedFileQuery[] =
    "select db_name(database_id) from sys.master_files where type = 0 and upper(physical_name) = "
    "upper(?)";

bool AttachMayBeRefused(const Status& failure) {
  return failure.IsDatabase() && !failure.IsConnectionLost() && !failure.IsQueryTimeout() &&
         !failure.IsLoginRefused() && !failure.IsDriverNotLoaded() &&
         failure.kind() != Status::Kind::kDriverUnusable;
}

std::string ServerModeConnectionString(const std::string& server_connection_string) {
  return "Provider=SQLOLEDB.1; " + server_connection_string;
}

void Module::ChooseMode() {
  // Counts characters, not bytes: two letters that take four bytes in UTF-8 still mean local mode.
  if (utf8::Length(SettingsConnectionText) < 3) {
    RemoteMode = 0;
    ServerConnectionString.clear();
  } else {
    RemoteMode = 1;
    ServerConnectionString = SettingsConnectionText;
  }
}

std::string Module::ModeConnectionString() const {
  return RemoteMode == 0 ? LocalModeConnectionString(HostName())
                         : ServerModeConnectionString(ServerConnectionString);
}

Status Module::Translate(const std::string& oledb, const std::string& driver,
                         OdbcConnectionString* odbc) {
  const Status s = TranslateConnectionString(oledb, driver, odbc, DataSourceDriver);
  // A string that did not translate is never shown, masked or not: which
  // parts a reader takes for the password is what is in doubt.
  attempt.display_connection_string = s.ok() ? odbc->display : kUntranslatedConnectionString;
  // Done even after a failure: a passed-on string refused for its TDS version has its text set by
  // then, password included.
  for (std::string& text : PasswordReadings(odbc->text))
    attempt.password_texts.push_back(std::move(text));
  attempt.protection = s.ok() ? odbc->protection : "";
  // A later step of the translation can refuse the string after the names are filled in, hence the
  // test of s as well.
  attempt.server = s.ok() && !odbc->server_name.empty() ? Outside(odbc->server_name) : "";
  attempt.database = s.ok() && !odbc->database_name.empty() ? Outside(odbc->database_name) : "";
  return s;
}

Status Module::Attempt(const std::string& oledb, const std::string& driver,
                       OdbcConnectionString* odbc) {
  Status s = Translate(oledb, driver, odbc);
  if (s.ok()) s = WindowsLoginAllowed(options.settings_path, oledb);
  FreeTdsConfig config;  // in force while the connection is opened
  // The section exists only for FreeTDS with a checked certificate; the string then names that
  // section as its server, so it must be installed before Open.
  if (s.ok() && !odbc->freetds_section.empty()) s = config.Install(odbc->freetds_section);
  if (!s.ok()) {
    // A connection left open by an earlier call must not outlive a failed attempt.
    DbConnection.Close();
    return s;
  }
  if (options.alive) options.alive();
  // The resolver is not bounded by the agent's socket calls: the name is
  // looked up first within the login's bound, and a name that does not
  // resolve is said as such, the driver never asked.
  std::string address = odbc->tcp_host;
  // The port is 0 for an instance without a port: srv\POS skips the look-up, while plain srv has
  // 1433 and is looked up.
  if (odbc->tcp_port > 0 && !odbc->tcp_host.empty()) {
    const NameLookup found =
        LookUpName(odbc->tcp_host, std::chrono::seconds(odbc->login_timeout_seconds), &address);
    if (found != NameLookup::kFound) {
      DbConnection.Close();
      // With state 08001 AttachMayBeRefused answers no, so local mode does not go on to search for
      // the file.
      return Status::Database("connect", "08001",
                              "the server's name " + Outside(odbc->tcp_host) +
                                  (found == NameLookup::kUnknown
                                       ? " is not known to this machine's resolver"
                                       : " got no answer from this machine's resolver within " +
                                             std::to_string(odbc->login_timeout_seconds) + " s") +
                                  "; check the data source's name, or the machine's name servers");
    }
  }
  // The timeout is 15 s when the settings give none or zero, and at most 60: a setting of 90 waits
  // 60.
  s = DbConnection.Open(odbc->text, odbc->login_timeout_seconds, options.bounds);
  // The server's own answers, asked for again with nothing of the login,
  // tell a TLS version both sides lack from other causes.
  std::string tls_cause;
  attempt.server_cannot_encrypt = false;
  // Open may have used up its whole bound, so the watchdog is told again before the probe waits as
  // long. Integrated security rules the probe out, and with it local mode.
  if (LinkSetUpFailed(*odbc, s) && odbc->tcp_port > 0 && options.alive) options.alive();
  if (LinkSetUpFailed(*odbc, s) && odbc->tcp_port > 0) {
    const TlsAnswer answer =
        ProbeTls(address, odbc->tcp_port, std::chrono::seconds(odbc->login_timeout_seconds));
    attempt.server_cannot_encrypt =
        odbc->encryption_required && answer.kind == TlsAnswer::Kind::kNoEncryption;
    tls_cause = TlsCause(answer);
  }
  // Returns ahead of ExplainConnectFailure, whose Kerberos hint would point away from the absent
  // settings file.
  if (!s.ok() && s.IsDatabase() && RemoteMode == 0 && options.settings_missing)
    return s.Saying(s.message() + " (there is no settings file at " +
                    Outside(options.settings_path) +
                    ", so the agent tried local mode: this machine's SQL Server with the Windows "
                    "login; put the POS's settings file there, or name it with --settings)");
  s = ExplainConnectFailure(*odbc, s, tls_cause);
  if (s.IsDriverNotLoaded())
    s = s.Saying(s.message() + " (" +
                 DriverNotLoadedHint(driver, options.installed_drivers.empty()
                                                 ? InstalledOdbcDrivers()
                                                 : options.installed_drivers) +
                 ")");
  return s;
}

Status Module::ConnectDatabase() {
  attempt.local_mode_note.clear();
  const std::string oledb = ModeConnectionString();
  // Assigned, not appended, so texts of an earlier call go; Translate then adds to this list with
  // each attempt.
  attempt.password_texts = PasswordReadings(oledb);
  std::vector<std::string> drivers =
      options.odbc_driver.empty()
          ? SqlServerDrivers(options.installed_drivers.empty() ? InstalledOdbcDrivers()
                                                               : options.installed_drivers)
          : std::vector<std::string>{options.odbc_driver};
  // The driver that connected last is tried first again.
  if (const auto it = std::find(drivers.begin(), drivers.end(), working_driver_);
      it != drivers.end())
    std::rotate(drivers.begin(), it, it + 1);
  // If C of A, B, C connected last, the order is now C, A, B and the second try goes to A. With no
  // driver at all the attempt still runs, since a string that names its own needs none.
  const std::string first = drivers.empty() ? "" : drivers.front();
  std::string used = first;
  OdbcConnectionString odbc;
  Status s = Attempt(oledb, first, &odbc);
  // Driver names are the machine's or the command line's: outside text.
  attempt.driver_choice =
      first.empty()                  ? ""
      : !options.odbc_driver.empty() ? Outside(first) + ", as --odbc-driver says"
      : first == working_driver_     ? Outside(first) + ", which connected before"
                                 : Outside(first) + ", the first installed of the usual drivers";
  // Once more with the next driver, when the first could not set up the link.
  if (!s.ok() && !odbc.passed_on && drivers.size() > 1 && AnotherDriverMayConnect(s)) {
    const Status failed = s;
    used = drivers[1];
    s = Attempt(oledb, used, &odbc);
    attempt.driver_choice = Outside(drivers[1]) + ", since " + Outside(first) +
                            " could not set up the link: " + failed.Reason();
  }
  // PassOn takes no driver from here, so the choice worded above does not apply to such a string,
  // and working_driver_ is left alone below.
  if (odbc.passed_on) attempt.driver_choice = "the one the settings' ODBC string names";
  if (!s.ok() && RemoteMode == 0 && AttachMayBeRefused(s)) s = ConnectToAttachedFile(used, s);
  if (s.ok() && !odbc.passed_on) working_driver_ = used;
  attempt.dbms_name = s.ok() ? Outside(DbConnection.dbms_name()) : "";
  return s;
}

Status Module::ConnectToAttachedFile(const std::string& driver, const Status& refused) {
  const std::string host = HostName();
  // Nothing found: the attach's refusal stands, said of the string that asked for it.
  const std::string display = attempt.display_connection_string, protection = attempt.protection;
  // The by-name attempts overwrite both texts, which must again describe the string whose refusal
  // is returned.
  const auto refusal = [&] {
    attempt.display_connection_string = display;
    attempt.protection = protection;
    return refused;
  };
  OdbcConnectionString odbc;
  // No database is named here: this connection serves only to ask the server where the file is
  // attached.
  if (!Attempt(LocalModeByNameConnectionString(host, ""), driver, &odbc).ok()) return refusal();
  std::vector<std::string> names;
  std::vector<int16_t> types;
  Status s =
      ForEachRow(DbConnection, kAttachedFileQuery, {Param{Value(kLocalDatabaseFile), 0}}, &types,
                 [&](const std::vector<Value>& row) { names.push_back(row[0].text()); });
  DbConnection.Close();
  // Two matches give no ground for choosing one, and an empty name would lead back to the login's
  // default database.
  if (!s.ok() || names.size() != 1 || names[0].empty()) return refusal();
  // From here a failure is returned as it is, not as the attach's refusal: the database was found,
  // and connecting to it is what failed.
  s = Attempt(LocalModeByNameConnectionString(host, names[0]), driver, &odbc);
  if (s.ok())
    attempt.local_mode_note = "the POS's database file is attached already, as " +
                              Outside(names[0]) + ": connected to it by name";
  return s;
}

}  // namespace baglanmodul
