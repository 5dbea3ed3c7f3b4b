// Which installed ODBC driver reaches SQL Server, and when another may be
// tried after the first failed.
#ifndef LINK_DRIVER_CHOICE_H_
#define LINK_DRIVER_CHOICE_H_

#include <string>
#include <vector>

#include "utilities/status.h"

// Those of `installed` that serve SQL Server, in order of preference.
std::vector<std::string> SqlServerDrivers(const std::vector<std::string>& installed);

// The first of them; the empty text when there is none.
std::string ChooseSqlServerDriver(const std::vector<std::string>& installed);

// Whether a connection that failed with `failure` may open with another
// driver: it failed before the server judged the login.
bool AnotherDriverMayConnect(const Status& failure);

// Why `driver` did not load, in words, naming the SQL Server drivers of
// `installed` that may be used instead.
std::string DriverNotLoadedHint(const std::string& driver,
                                const std::vector<std::string>& installed);

#endif  // LINK_DRIVER_CHOICE_H_
