#include "link/windows_login.h"
#include "utilities/outside_text.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const std::vector<std::string> kMachine = {"TILL1", "till1.shop.example"};

TEST(WindowsLoginTest, WhatAConnectionStringAsksFor) {
  struct Case {
    std::string text;
    bool windows;  // asks for, or may use, the user's Windows login
    bool remote;   // and sends it to another machine
  } cases[] = {
      // SQL logins, whatever the server.
      {"Provider=SQLOLEDB.1; Data Source=SERVER01;User ID=kasa;Password=p", false, false},
      {"Data Source=SERVER01;Integrated Security=False;User ID=kasa;Password=p", false, false},
      {"Data Source=SERVER01;Trusted_Connection=no;UID=kasa;PWD=p", false, false},
      {"Driver={ODBC Driver 18 for SQL Server};Server=SERVER01;Authentication=SqlPassword;UID=k",
       false, false},
      // Windows authentication to this machine, however it is named.
      {"Data Source=.;Integrated Security=SSPI", true, false},
      {"Data Source=(local)\\SQLEXPRESS;Integrated Security=SSPI", true, false},
      {"Data Source=localhost,1433;Trusted_Connection=yes", true, false},
      {"Data Source=127.0.0.1\\KELO,1433;Integrated Security=true", true, false},
      {"Data Source=tcp:[::1],1433;Integrated Security=SSPI", true, false},
      {"Data Source=tcp:::1,1433;Integrated Security=SSPI", true, false},
      {"Data Source=till1\\SQLEXPRESS;Integrated Security=SSPI", true, false},
      {"Data Source=TILL1.shop.example,1433;Integrated Security=SSPI", true, false},
      {"Data Source=lpc:TILL1;Integrated Security=SSPI", true, false},
      {"Data Source=np:\\\\.\\pipe\\sql\\query;Integrated Security=SSPI", true, false},
      {"Data Source=(localdb)\\MSSQLLocalDB;Integrated Security=SSPI", true, false},
      {"Integrated Security=SSPI", true, false},  // the driver's default: this machine
      {"Data Source=;Integrated Security=SSPI", true, false},
      // Windows authentication to another machine.
      {"Provider=SQLOLEDB.1; Data Source=SERVER01;Integrated Security=SSPI", true, true},
      {"Data Source=SERVER01\\KELO,1433;Integrated Security=SSPI", true, true},
      {"Data Source=np:\\\\SERVER01\\pipe\\sql\\query;Integrated Security=SSPI", true, true},
      {"Data Source=127.attacker.example;Integrated Security=SSPI", true, true},
      {"Data Source=TILL10;Integrated Security=SSPI", true, true},
      {"Data Source=10.0.0.5,1433;Trusted_Connection=Yes", true, true},
      {"Driver={ODBC Driver 17 for SQL Server};Server=SERVER01;Trusted_Connection=Yes", true, true},
      {"Driver={ODBC Driver 18 for SQL Server};Server=SERVER01;"
       "Authentication=ActiveDirectoryIntegrated",
       true, true},
      // Every server the string names counts, whichever a driver takes.
      {"Driver={ODBC Driver 17 for SQL Server};Server=.;Failover_Partner=SERVER02;"
       "Trusted_Connection=Yes",
       true, true},
      {"Driver={ODBC Driver 17 for SQL Server};Server=.;Address=SERVER01;Trusted_Connection=Yes",
       true, true},
      {"Data Source=SERVER01;Data Source=.;Integrated Security=SSPI", true, true},
      // A DSN's stored settings may ask for it, and name any server.
      {"DSN=KeloPOS", true, true},
      {"FileDSN=C:\\Users\\Public\\kelo.dsn;Server=.", true, true},
      // However a key is spelled, or a value wrapped.
      {"Data Source=SERVER01;Integrated_Security = SSPI", true, true},
      {"Data Source=SERVER01;trusted connection=YES", true, true},
      {"Driver={SQL Server};Server=SERVER01;Trusted_Connection={yes}", true, true},
      // What one reading finds counts, though another reads it as a password.
      {"Data Source=SERVER01;User ID=kasa;Password=\"x;Trusted_Connection=yes\"", true, true},
  };
  for (const Case& c : cases) {
    const LoginTarget target = LoginTargetOf(c.text);
    EXPECT_EQ(target.windows_authentication, c.windows) << c.text;
    EXPECT_EQ(NeedsAdministratorsOnlySettings(target, kMachine), c.windows && c.remote) << c.text;
  }
}

using Role = ObjectSecurity::Role;

constexpr uint32_t kFullControl = 0x1F01FF;
constexpr uint32_t kModify = 0x1301BF;
constexpr uint32_t kReadAndExecute = 0x1200A9;

AccessEntry Allow(Trustee who, const std::string& account, uint32_t mask) {
  return AccessEntry{true, false, who, account, mask};
}
AccessEntry Deny(Trustee who, const std::string& account, uint32_t mask) {
  return AccessEntry{false, false, who, account, mask};
}
AccessEntry InheritOnly(AccessEntry entry) {
  entry.inherit_only = true;
  return entry;
}

const AccessEntry kUsersRead = Allow(Trustee::kOther, "BUILTIN\\Users", kReadAndExecute);

// Administrators' own: as an administrator who restricted them leaves them.
std::vector<ObjectSecurity> AdministratorsOnly() {
  std::vector<ObjectSecurity> chain;
  for (const auto& [role, path] : std::vector<std::pair<Role, std::string>>{
           {Role::kFile, "C:\\KeloPOS-Restaurant\\Kelouser\\KeloSettings.txt"},
           {Role::kFolder, "C:\\KeloPOS-Restaurant\\Kelouser"},
           {Role::kAbove, "C:\\KeloPOS-Restaurant"},
           {Role::kAbove, "C:\\"}}) {
    ObjectSecurity object;
    object.role = role;
    object.path = path;
    object.owner = Trustee::kAdministrators;
    object.owner_account = "BUILTIN\\Administrators";
    object.dacl = {Allow(Trustee::kAdministrators, "BUILTIN\\Administrators", kFullControl),
                   Allow(Trustee::kAdministrators, "NT AUTHORITY\\SYSTEM", kFullControl),
                   Allow(Trustee::kAdministrators, "NT SERVICE\\TrustedInstaller", kFullControl),
                   kUsersRead, InheritOnly(Allow(Trustee::kOwner, "CREATOR OWNER", 0x10000000))};
    chain.push_back(object);
  }
  return chain;
}

TEST(WindowsLoginTest, AnotherMachineOnlyWhenAdministratorsAloneMayChangeTheSettings) {
  using namespace access_right;
  const size_t kFile = 0, kFolder = 1, kAbove = 2, kRoot = 3;
  const auto add = [](AccessEntry entry) {
    return [entry](ObjectSecurity& o) { o.dacl.push_back(entry); };
  };
  const AccessEntry users_modify = Allow(Trustee::kOther, "BUILTIN\\Users", kModify);
  const AccessEntry everyone_no_write =
      Deny(Trustee::kEveryone, "Everyone", kWriteData | kAppendData | kDelete | kDeleteChild);
  struct Case {
    const char* what;
    size_t object;
    std::function<void(ObjectSecurity&)> change;
    const char* refusal;  // in the reason; nullptr: the login is made
  } cases[] = {
      {"administrators alone", kFile, [](ObjectSecurity&) {}, nullptr},
      {"users may modify the file", kFile, add(users_modify),
       "BUILTIN\\Users may delete or rename C:\\KeloPOS-Restaurant\\Kelouser\\KeloSettings.txt"},
      {"users may write the file", kFile, add(Allow(Trustee::kOther, "BUILTIN\\Users", kWriteData)),
       "BUILTIN\\Users may write to C:\\KeloPOS-Restaurant\\Kelouser\\KeloSettings.txt"},
      {"everyone may append to the file", kFile,
       add(Allow(Trustee::kEveryone, "Everyone", kAppendData)), "Everyone may write to"},
      {"an ordinary user may modify the folder", kFolder,
       add(Allow(Trustee::kOther, "TILL1\\kasa", kModify)), "TILL1\\kasa may delete or rename"},
      {"authenticated users may add files to the folder", kFolder,
       add(Allow(Trustee::kOther, "NT AUTHORITY\\Authenticated Users", kWriteData)),
       "NT AUTHORITY\\Authenticated Users may add files to C:\\KeloPOS-Restaurant\\Kelouser"},
      {"users may add folders to the folder", kFolder,
       add(Allow(Trustee::kOther, "BUILTIN\\Users", kAppendData)),
       "may add folders to C:\\KeloPOS-Restaurant\\Kelouser"},
      {"users may delete what the folder holds", kFolder,
       add(Allow(Trustee::kOther, "BUILTIN\\Users", kDeleteChild)),
       "may delete or rename what is in C:\\KeloPOS-Restaurant\\Kelouser"},
      {"the folder above may be renamed", kAbove, add(users_modify),
       "BUILTIN\\Users may delete or rename C:\\KeloPOS-Restaurant)"},
      {"the folder above may lose what it holds", kAbove,
       add(Allow(Trustee::kOther, "BUILTIN\\Users", kDeleteChild)), "what is in"},
      // C:\ lets every user make a folder, which replaces nothing.
      {"the root takes new folders", kRoot,
       add(Allow(Trustee::kOther, "NT AUTHORITY\\Authenticated Users", kAppendData)), nullptr},
      {"the root's users may take its ownership", kRoot,
       add(Allow(Trustee::kOther, "BUILTIN\\Users", kWriteOwner)), "take ownership of C:\\"},
      {"users may change the file's permissions", kFile,
       add(Allow(Trustee::kOther, "BUILTIN\\Users", kWriteDac)), "change the permissions of"},
      {"generic write", kFile, add(Allow(Trustee::kOther, "BUILTIN\\Users", kGenericWrite)),
       "may write to"},
      {"generic all", kFolder, add(Allow(Trustee::kOther, "BUILTIN\\Users", kGenericAll)),
       "BUILTIN\\Users may change the permissions of"},
      {"attributes change no text", kFile,
       add(Allow(Trustee::kOther, "BUILTIN\\Users", kWriteAttributes | kWriteEa)), nullptr},
      {"a NULL DACL", kFolder, [](ObjectSecurity& o) { o.null_dacl = true; }, "has no DACL"},
      {"an empty DACL lets only the owner in", kFolder, [](ObjectSecurity& o) { o.dacl.clear(); },
       nullptr},
      {"an ordinary owner may change the permissions", kFile,
       [](ObjectSecurity& o) {
         o.owner = Trustee::kOther;
         o.owner_account = "TILL1\\kasa";
       },
       "TILL1\\kasa owns C:\\KeloPOS-Restaurant\\Kelouser\\KeloSettings.txt"},
      {"creator owner stands for an administrator owner", kFolder,
       add(Allow(Trustee::kOwner, "CREATOR OWNER", kFullControl)), nullptr},
      {"inherit-only entries are for what is created inside", kFolder,
       add(InheritOnly(users_modify)), nullptr},
      {"a deny to everyone before the grant", kFolder,
       [&](ObjectSecurity& o) {
         o.dacl.insert(o.dacl.begin(), everyone_no_write);
         o.dacl.push_back(Allow(Trustee::kOther, "BUILTIN\\Users", kWriteData | kDelete));
       },
       nullptr},
      {"a deny to everyone after the grant comes too late", kFolder,
       [&](ObjectSecurity& o) {
         o.dacl.push_back(Allow(Trustee::kOther, "BUILTIN\\Users", kWriteData));
         o.dacl.push_back(everyone_no_write);
       },
       "BUILTIN\\Users may add files to"},
      {"a deny to the same group", kFile,
       [&](ObjectSecurity& o) {
         o.dacl.insert(o.dacl.begin(), Deny(Trustee::kOther, "BUILTIN\\Users", kModify));
         o.dacl.push_back(users_modify);
       },
       nullptr},
      {"a deny to a group is not counted for its members", kFile,
       [&](ObjectSecurity& o) {
         o.dacl.insert(o.dacl.begin(), Deny(Trustee::kOther, "BUILTIN\\Users", kModify));
         o.dacl.push_back(Allow(Trustee::kOther, "TILL1\\kasa", kModify));
       },
       "TILL1\\kasa may"},
      {"a deny of some rights leaves the others", kFile,
       [&](ObjectSecurity& o) {
         o.dacl.insert(o.dacl.begin(), Deny(Trustee::kEveryone, "Everyone", kWriteData));
         o.dacl.push_back(Allow(Trustee::kOther, "BUILTIN\\Users", kWriteData | kWriteDac));
       },
       "change the permissions of"},
      {"permissions that cannot be read", kAbove,
       [](ObjectSecurity& o) { o.unreadable = "Access is denied."; },
       "the permissions of C:\\KeloPOS-Restaurant cannot be read: Access is denied."},
  };
  const LoginTarget remote = LoginTargetOf("Data Source=SERVER01;Integrated Security=SSPI");
  for (const Case& c : cases) {
    std::vector<ObjectSecurity> settings = AdministratorsOnly();
    c.change(settings[c.object]);
    const WindowsLoginDecision decision = DecideWindowsLogin(remote, kMachine, settings);
    EXPECT_EQ(decision.allowed, c.refusal == nullptr) << c.what << ": " << decision.reason;
    if (c.refusal) {
      EXPECT_NE(decision.reason.find(c.refusal), std::string::npos) << decision.reason;
    }
  }
  EXPECT_FALSE(DecideWindowsLogin(remote, kMachine, {}).allowed);
}

// The refusal says why and what an administrator can do, on one line, and
// never holds the password.
TEST(WindowsLoginTest, ARefusalSaysWhyAndWhatToDo) {
  std::vector<ObjectSecurity> settings = AdministratorsOnly();
  settings[1].dacl.push_back(Allow(Trustee::kOther, "BUILTIN\\Users", kModify));
  const WindowsLoginDecision to_server = DecideWindowsLogin(
      LoginTargetOf("Data Source=SERVER01,1433;Integrated Security=SSPI;Password=Secret_Pw_9"),
      kMachine, settings);
  EXPECT_FALSE(to_server.allowed);
  for (const char* part : {"the server \"SERVER01,1433\", which is not this machine",
                           "BUILTIN\\Users may delete or rename C:\\KeloPOS-Restaurant\\Kelouser",
                           "let only administrators change the settings file and its folders",
                           "SQL login (User ID and Password)"})
    EXPECT_NE(Unmarked(to_server.reason).find(part), std::string::npos) << to_server.reason;
  EXPECT_EQ(to_server.reason.find("Secret_Pw_9"), std::string::npos);
  EXPECT_EQ(to_server.reason.find('\n'), std::string::npos);
  const WindowsLoginDecision through_dsn =
      DecideWindowsLogin(LoginTargetOf("DSN=KeloPOS;PWD=Secret_Pw_9"), kMachine, settings);
  EXPECT_NE(through_dsn.reason.find("a DSN"), std::string::npos) << through_dsn.reason;
  EXPECT_EQ(through_dsn.reason.find("Secret_Pw_9"), std::string::npos);
}

// Where the permissions do not matter, they are not asked for: a local
// server or a SQL login is used from any settings file.
TEST(WindowsLoginTest, LocalServersAndSqlLoginsWhateverThePermissions) {
  std::vector<ObjectSecurity> open = AdministratorsOnly();
  for (ObjectSecurity& object : open) object.null_dacl = true;
  for (const char* text :
       {"Data Source=.;Integrated Security=SSPI", "Data Source=TILL1;Trusted_Connection=yes",
        "Data Source=SERVER01;User ID=kasa;Password=p"}) {
    EXPECT_TRUE(DecideWindowsLogin(LoginTargetOf(text), kMachine, open).allowed) << text;
    EXPECT_TRUE(DecideWindowsLogin(LoginTargetOf(text), kMachine, {}).allowed) << text;
  }
}

}  // namespace
