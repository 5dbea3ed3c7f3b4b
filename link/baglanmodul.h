// The module that owns the agent's one database connection and the state
// that decides how it is opened: local mode attaches the POS's database file
// to this machine's SQL Server, server mode uses the settings' connection string.
#ifndef LINK_BAGLANMODUL_H_
#define LINK_BAGLANMODUL_H_

#include <functional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "link/connection_string.h"
#include "utilities/status.h"

namespace baglanmodul {

// The OLE DB connection string of local mode, for the machine known as `host`.
std::string LocalModeConnectionString(const std::string& host);

// Local mode's database file.
extern const char kLocalDatabaseFile[];

// Local mode reaching a database by its name (empty: the login's default
// database) instead of attaching the POS's file.
std::string LocalModeByNameConnectionString(const std::string& host, const std::string& database);

// Whether a local-mode connection that failed with `failure` may have been
// refused its attach (the file attached already under another name, no
// right to attach): the server answered, and not by refusing the login.
bool AttachMayBeRefused(const Status& failure);

// The names of the databases whose data file is the path bound to it.
extern const char kAttachedFileQuery[];

// What stands for a connection string that did not translate.
extern const char kUntranslatedConnectionString[];

// The OLE DB connection string of server mode around the settings' text.
std::string ServerModeConnectionString(const std::string& server_connection_string);

// How the agent reaches SQL Server; set before ConnectDatabase.
struct LinkOptions {
  // The ODBC driver for SQL Server; empty: the first installed of the usual
  // ones, and the next once when that one cannot set up the link.
  std::string odbc_driver;
  // The drivers to choose among; empty: those the driver manager knows.
  std::vector<std::string> installed_drivers;
  // The bounds of every statement on the connection.
  StatementBounds bounds;
  // Called before each bounded wait of a connection attempt (a login, a
  // probe of the server's TLS), which may be several: a service manager's
  // watchdog then sees the agent alive between them.
  std::function<void()> alive;
  // The settings file the connection string came from, whose permissions
  // decide whether a Windows login may leave this machine.
  std::string settings_path;
  // No settings file was found: local mode is what its absence gives, and
  // a failure says so rather than what the local login would need.
  bool settings_missing = false;
};

// What the last connection attempt did, for telling the user.
struct LinkAttempt {
  // The connection string, passwords masked.
  std::string display_connection_string;
  // Every text that the attempt's connection strings may hold as a
  // password, for keeping out of what the agent writes.
  std::vector<std::string> password_texts;
  // Which driver was used, and why, in words.
  std::string driver_choice;
  // How the link is protected, in words; empty when unknown.
  std::string protection;
  // What local mode did instead of attaching the file, in words; empty when
  // it attached it or ran in server mode.
  std::string local_mode_note;
  // The server answered the last attempt's pre-login that it cannot encrypt
  // (or something on the way answered so for it).
  bool server_cannot_encrypt = false;
  // The server's product as its driver names it, once connected.
  std::string dbms_name;
  // The server and the database as the settings name them, marked as
  // outside text; empty when they do not.
  std::string server;
  std::string database;
};

// The shared state, under the names the POS's developers know, and what
// opens the connection.
struct Module {
  Connection DbConnection;
  int RemoteMode = 0;  // 0 local mode, 1 server mode
  std::string ServerConnectionString;
  std::string SettingsConnectionText;

  LinkOptions options;
  LinkAttempt attempt;

  // Server mode when the settings text has at least three characters.
  void ChooseMode();

  // The OLE DB connection string of the chosen mode.
  std::string ModeConnectionString() const;

  // Translates `oledb` for `driver` into `odbc`, and says so in `attempt`.
  Status Translate(const std::string& oledb, const std::string& driver, OdbcConnectionString* odbc);

  // Configures and opens DbConnection; on failure it stays closed and the
  // reason is returned.
  Status ConnectDatabase();

 private:
  // One connection attempt through `driver`.
  Status Attempt(const std::string& oledb, const std::string& driver, OdbcConnectionString* odbc);

  // After a refused attach: finds the database that holds the POS's file
  // already and connects to it by name through `driver`; `refused` when
  // there is none to be found.
  Status ConnectToAttachedFile(const std::string& driver, const Status& refused);

  std::string working_driver_;  // the last that connected
};

}  // namespace baglanmodul

#endif  // LINK_BAGLANMODUL_H_
