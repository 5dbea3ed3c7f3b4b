// Where the agent may send a user's Windows login. The agent starts at every
// user's logon, and the POS's settings folder sits where any user may
// usually write: another user could name a machine of their own there and
// collect each user's Windows login (NTLM or Kerberos) from it. So Windows
// authentication goes to this machine only, unless administrators alone may
// change the settings file and the folders it sits in. The decision is pure;
// the platform's file reads the machine's names and the permissions.
#ifndef LINK_WINDOWS_LOGIN_H_
#define LINK_WINDOWS_LOGIN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "utilities/status.h"

// What a connection string asks for, as every reading of it (OLE DB's
// grammar, ODBC's, FreeTDS's) finds it: no driver may find a Windows login
// or a server that the rule missed.
struct LoginTarget {
  // Windows authentication, another login that may use the user's own
  // sign-in, or a DSN, whose stored settings may ask for either.
  bool windows_authentication = false;
  // Every server named (data source, server, address, failover partner),
  // as written; none: the driver's default, this machine.
  std::vector<std::string> servers;
  // A DSN names the server, which the string cannot tell.
  bool server_from_dsn = false;
};

LoginTarget LoginTargetOf(const std::string& connection_string);

// Whether `server` ([protocol:]host[\instance][,port]) is this machine, which
// `machine_names` name besides the names every machine has.
bool IsLocalServer(const std::string& server, const std::vector<std::string>& machine_names);

// Whether the login `target` asks for goes to another machine with the
// user's Windows login, so that the settings' permissions decide.
bool NeedsAdministratorsOnlySettings(const LoginTarget& target,
                                     const std::vector<std::string>& machine_names);

// Windows' access rights, in the bits of an access mask, that the rule reads.
namespace access_right {
constexpr uint32_t kWriteData = 0x2;   // a folder: add a file
constexpr uint32_t kAppendData = 0x4;  // a folder: add a folder
constexpr uint32_t kWriteEa = 0x10;
constexpr uint32_t kDeleteChild = 0x40;
constexpr uint32_t kWriteAttributes = 0x100;
constexpr uint32_t kDelete = 0x10000;
constexpr uint32_t kWriteDac = 0x40000;
constexpr uint32_t kWriteOwner = 0x80000;
constexpr uint32_t kGenericAll = 0x10000000;
constexpr uint32_t kGenericWrite = 0x40000000;
}  // namespace access_right

// Who an owner or an access entry names, as far as the rule cares.
enum class Trustee {
  kAdministrators,  // Administrators, SYSTEM or TrustedInstaller
  kOwner,           // CREATOR OWNER or OWNER RIGHTS: whoever owns the object
  kEveryone,        // Everyone: denied to it, denied to all
  kOther,           // any other user or group
};

struct AccessEntry {
  bool allow = true;          // false: a deny entry
  bool inherit_only = false;  // for what is created inside, not for the object
  Trustee who = Trustee::kOther;
  std::string account;  // its name, or its SID
  uint32_t mask = 0;
};

// The owner and DACL of a file or folder on the settings file's path.
struct ObjectSecurity {
  enum class Role {
    kFile,    // the settings file
    kFolder,  // the folder it is in
    kAbove,   // a folder above that, up to the root
  };
  Role role = Role::kFile;
  std::string path;
  std::string unreadable;  // why its permissions could not be read; empty when they were
  Trustee owner = Trustee::kOther;
  std::string owner_account;
  bool null_dacl = false;  // no DACL at all: everyone may do anything
  std::vector<AccessEntry> dacl;
};

struct WindowsLoginDecision {
  bool allowed = true;
  std::string reason;  // when refused: why, and what an administrator can do
};

// Whether the login `target` asks for may be made, on the machine known as
// `machine_names`, with settings read through the objects `settings` (the
// file first, then each folder up to the root).
WindowsLoginDecision DecideWindowsLogin(const LoginTarget& target,
                                        const std::vector<std::string>& machine_names,
                                        const std::vector<ObjectSecurity>& settings);

// The rule on this machine for `connection_string`, read from the settings
// file at `settings_path`: ok, or a refusal that says why.
Status WindowsLoginAllowed(const std::string& settings_path, const std::string& connection_string);

// On Windows: the names of this machine, and the owner and DACL of the file
// at `path` and of each folder up to its root, along its path as given and
// as the system resolves it.
std::vector<std::string> MachineNames();
std::vector<ObjectSecurity> SettingsSecurity(const std::string& path);

#endif  // LINK_WINDOWS_LOGIN_H_
