// The module that owns the agent's one database connection and the state
// that decides how it is opened: local mode attaches the POS's database file
// to this machine's SQL Server, server mode uses the settings' connection string.
#ifndef LINK_BAGLANMODUL_H_
#define LINK_BAGLANMODUL_H_

#include <string>
#include <vector>

#include "database/connection.h"
#include "database/status.h"
#include "link/connection_string.h"

namespace baglanmodul {

// What this agent does beside the other agents of its database.
enum class Role {
  kUnknown,  // not asked yet on this connection
  kWorking,  // it holds the database's work lock
  kWaiting,  // another agent holds it
  kAlone,    // the server cannot hold one: it works as if alone
};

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

// The name by which this machine reaches its own default SQL Server instance.
std::string HostName();

struct Module {
  Connection DbConnection;
  int RemoteMode = 0;  // 0 local mode, 1 server mode
  std::string ServerConnectionString;
  std::string SettingsConnectionText;
  // The ODBC driver for SQL Server; empty: the first installed of the usual
  // ones, and the next once when that one cannot set up the link.
  std::string OdbcDriver;
  // The drivers to choose among; empty: those the driver manager knows.
  std::vector<std::string> InstalledDrivers;
  // Which driver the last attempt used, and why, in words.
  std::string DriverChoice;
  // The bounds of every statement on DbConnection.
  StatementBounds Bounds;
  // The connection string of the last attempt, passwords masked.
  std::string DisplayConnectionString;
  // Every text that the last attempt's connection strings may hold as a
  // password, for keeping out of what the agent writes.
  std::vector<std::string> PasswordTexts;
  // How the last attempt's link is protected, in words; empty when unknown.
  std::string LinkProtection;
  // What local mode did instead of attaching the file, in words; empty when
  // it attached it or ran in server mode.
  std::string LocalModeNote;

  // Server mode when the settings text has at least three characters.
  void ChooseMode();

  // The OLE DB connection string of the chosen mode.
  std::string ModeConnectionString() const;

  // Translates `oledb` for `driver` into `odbc`, and says so in
  // DisplayConnectionString, PasswordTexts and LinkProtection.
  Status Translate(const std::string& oledb, const std::string& driver, OdbcConnectionString* odbc);

  // Configures and opens DbConnection; on failure it stays closed and the
  // reason is returned.
  Status ConnectDatabase();

  // Settles AgentRole for this tick: an agent that holds the work lock keeps
  // it; another asks for it without waiting. A server that refuses the call
  // leaves the agent working alone, with CoordinationRefusal saying why.
  // Fails only when the link failed.
  Status TakeTurn();
  Role AgentRole = Role::kUnknown;  // back to kUnknown with every new connection
  Status CoordinationRefusal;

 private:
  // One connection attempt through `driver`.
  Status Attempt(const std::string& oledb, const std::string& driver, OdbcConnectionString* odbc);

  // After a refused attach: finds the database that holds the POS's file
  // already and connects to it by name through `driver`; `refused` when
  // there is none to be found.
  Status ConnectToAttachedFile(const std::string& driver, const Status& refused);

  std::string WorkingDriver;  // the last that connected
};

}  // namespace baglanmodul

#endif  // LINK_BAGLANMODUL_H_
