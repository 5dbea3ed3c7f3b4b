#include "link/windows_login.h"

#include <gtest/gtest.h>

#include <fstream>

#include "link/host_name.h"
#include "testing/temp_dir.h"

namespace {

using Role = ObjectSecurity::Role;

// Wine enforces no permissions; what is checked is that the file and each
// folder up to the root are found and read.
TEST(WindowsLoginWin32Test, TheFileAndEveryFolderUpToTheRootAreRead) {
  TempDir dir;
  const std::string path = dir.File("KeloSettings.txt");
  std::ofstream(path) << "<KeloSettings/>";
  const std::vector<ObjectSecurity> chain = SettingsSecurity(path);
  ASSERT_GE(chain.size(), 3u);
  EXPECT_EQ(chain[0].role, Role::kFile);
  EXPECT_EQ(chain[1].role, Role::kFolder);
  const std::string suffix = "\\KeloSettings.txt";
  ASSERT_GT(chain[0].path.size(), suffix.size());
  EXPECT_EQ(chain[0].path.substr(chain[0].path.size() - suffix.size()), suffix);
  EXPECT_EQ(chain[1].path, chain[0].path.substr(0, chain[0].path.size() - suffix.size()));
  for (size_t i = 2; i < chain.size(); ++i) {
    EXPECT_EQ(chain[i].role, Role::kAbove) << chain[i].path;
    EXPECT_EQ(chain[i - 1].path.rfind(chain[i].path, 0), 0u) << chain[i].path;
  }
  EXPECT_EQ(chain.back().path.substr(1), ":\\");
  for (const ObjectSecurity& object : chain) {
    EXPECT_EQ(object.unreadable, "") << object.path;
    EXPECT_NE(object.owner_account, "") << object.path;
  }
}

// Wine gives each file its Unix owner, the user: a temporary file is the
// user's own, and a Windows login may leave the machine through it only
// for this machine.
TEST(WindowsLoginWin32Test, AUsersOwnFileSendsNoWindowsLoginElsewhere) {
  TempDir dir;
  const std::string path = dir.File("KeloSettings.txt");
  std::ofstream(path) << "<KeloSettings/>";
  const std::vector<ObjectSecurity> chain = SettingsSecurity(path);
  ASSERT_FALSE(chain.empty());
  for (const ObjectSecurity& object : chain) {
    for (const AccessEntry& entry : object.dacl) {
      if (entry.account == "NT AUTHORITY\\SYSTEM") {
        EXPECT_EQ(entry.who, Trustee::kAdministrators);
      }
      if (entry.account == "Everyone") {
        EXPECT_EQ(entry.who, Trustee::kEveryone);
      }
    }
  }
  const Status remote =
      WindowsLoginAllowed(path, "Data Source=SERVER01;Integrated Security=SSPI;Password=Pw_7");
  EXPECT_TRUE(remote.IsUsage());
  EXPECT_NE(remote.message().find(chain[0].owner_account + " owns " + chain[0].path),
            std::string::npos)
      << remote.message();
  EXPECT_TRUE(WindowsLoginAllowed(path, "Data Source=(local);Integrated Security=SSPI").ok());
  EXPECT_TRUE(WindowsLoginAllowed(path, "Data Source=SERVER01;User ID=kasa;Password=Pw_7").ok());
}

TEST(WindowsLoginWin32Test, TheMachineKnowsItsOwnName) {
  const std::vector<std::string> names = MachineNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], baglanmodul::HostName());
  EXPECT_TRUE(IsLocalServer(names[0] + "\\SQLEXPRESS", names));
}

}  // namespace
