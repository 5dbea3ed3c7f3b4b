#include "database/baglanmodul.h"

#include "database/freetds_config.h"
#include "database/password_masking.h"
#include "utilities/utf8.h"

namespace baglanmodul {

std::string LocalModeConnectionString(const std::string& host) {
  return "Provider=SQLNCLI10.1;Integrated Security=SSPI;Persist Security Info=False;User ID="
         "\";Initial Catalog=\";Data Source=" +
         host + ";Initial File Name=C:\\KeloPOS-Restaurant\\KeloData\\Kelo POS.mdf;Server SPN=";
}

std::string ServerModeConnectionString(const std::string& server_connection_string) {
  return "Provider=SQLOLEDB.1; " + server_connection_string;
}

void Module::ChooseMode() {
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

Status Module::ConnectDatabase() {
  const std::string oledb = ModeConnectionString();
  const std::string driver =
      OdbcDriver.empty() ? ChooseSqlServerDriver(InstalledOdbcDrivers()) : OdbcDriver;
  OdbcConnectionString odbc;
  Status s = TranslateConnectionString(oledb, driver, &odbc);
  DisplayConnectionString = s.ok() ? odbc.display : MaskPasswords(oledb);
  PasswordTexts = PasswordReadings(oledb);
  for (std::string& text : PasswordReadings(odbc.text)) PasswordTexts.push_back(std::move(text));
  LinkProtection = s.ok() ? odbc.protection : "";
  FreeTdsConfig config;  // in force while the connection is opened
  if (s.ok() && !odbc.freetds_section.empty()) s = config.Install(odbc.freetds_section);
  if (!s.ok()) {
    DbConnection.Close();
    return s;
  }
  return ExplainConnectFailure(odbc,
                               DbConnection.Open(odbc.text, odbc.login_timeout_seconds, Bounds));
}

}  // namespace baglanmodul
