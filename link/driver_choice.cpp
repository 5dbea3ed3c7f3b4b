#include "link/driver_choice.h"

#include "utilities/ascii.h"
#include "utilities/outside_text.h"

std::vector<std::string> SqlServerDrivers(const std::vector<std::string>& installed) {
  // Microsoft's drivers newest first: they speak every TLS version a server
  // of their time offers. FreeTDS, on Linux. Then the Native Clients that
  // came with SQL Server 2012 and 2008, which newer servers still accept,
  // and last the legacy driver every Windows has.
  static const char* const kPreference[] = {"ODBC Driver 18 for SQL Server",
                                            "ODBC Driver 17 for SQL Server",
                                            "ODBC Driver 13.1 for SQL Server",
                                            "ODBC Driver 13 for SQL Server",
                                            "ODBC Driver 11 for SQL Server",
                                            "FreeTDS",
                                            "SQL Server Native Client 11.0",
                                            "SQL Server Native Client 10.0",
                                            "SQL Server"};
  std::vector<std::string> drivers;
  for (const char* wanted : kPreference)
    for (const std::string& name : installed)
      if (AsciiLower(name) == AsciiLower(wanted)) {
        drivers.push_back(name);
        break;
      }
  return drivers;
}

std::string ChooseSqlServerDriver(const std::vector<std::string>& installed) {
  const std::vector<std::string> drivers = SqlServerDrivers(installed);
  return drivers.empty() ? "" : drivers.front();
}

bool AnotherDriverMayConnect(const Status& failure) {
  // The driver could not be loaded or used, or could not set up the link
  // (a TLS handshake an old server cannot finish). Never after the server
  // answered: a refused login tried again with another driver could lock
  // the POS's account. Nor after a timeout: another driver would only wait
  // as long again.
  switch (failure.kind()) {
    case Status::Kind::kDriverNotLoaded:
    case Status::Kind::kDriverUnusable:
    case Status::Kind::kLinkNotSetUp:
    case Status::Kind::kLinkFailed:
      return true;
    default:
      return false;
  }
}

std::string DriverNotLoadedHint(const std::string& driver,
                                const std::vector<std::string>& installed) {
  bool registered = false;
  for (const std::string& name : installed)
    registered = registered || SameIgnoringCase(name, driver);
  std::string others;
  for (const std::string& name : SqlServerDrivers(installed))
    if (!SameIgnoringCase(name, driver)) others += (others.empty() ? "" : ", ") + name;
  return (registered ? "the ODBC driver " + Outside(driver) +
                           " is registered, but its library cannot be loaded: install it again"
                     : "the ODBC driver " + Outside(driver) + " is not installed on this machine") +
         (others.empty()
              ? "; no other ODBC driver for SQL Server is installed"
              : "; installed for SQL Server: " + others + " (--odbc-driver names the one to use)");
}
