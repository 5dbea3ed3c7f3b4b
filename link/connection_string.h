// The OLE DB connection string the POS stores, translated into an ODBC
// connection string for a SQL Server driver.
#ifndef LINK_CONNECTION_STRING_H_
#define LINK_CONNECTION_STRING_H_

#include <functional>
#include <string>
#include <vector>

#include "utilities/status.h"

// The freetds.conf section a checked link names as Servername.
constexpr char kFreeTdsSectionName[] = "mutfaknotgonder";

struct OdbcConnectionString {
  std::string text;                // for the driver manager
  std::string display;             // the same with every password masked
  int login_timeout_seconds = 15;  // from Connect Timeout, or 15
  // What a refused connection may be owed to, for telling the user.
  bool integrated_security = false;  // Windows authentication asked for
  bool encryption_required = false;  // the server must encrypt the link (always for FreeTDS)
  bool certificate_checked = false;  // and show a certificate this machine trusts
  // The freetds.conf section FreeTDS must read for this connection (named
  // kFreeTdsSectionName); empty when it needs none.
  std::string freetds_section;
  std::string protection;  // how the link is protected, in words
  bool passed_on = false;  // an ODBC string the settings gave, used as written
  // Where the server listens on TCP, when the string says (port 0: it does
  // not, as for a named instance), for looking into a failed link.
  std::string tcp_host;
  int tcp_port = 0;
  // The server and the database as the settings name them (empty when they
  // do not), for saying where the agent works.
  std::string server_name;
  std::string database_name;
};

// `failure` of a connection made with `odbc`, with a hint at the likely
// cause where the driver's own message names none; `tls_cause`, when not
// empty, is what the server's answers showed of the link's failure.
Status ExplainConnectFailure(const OdbcConnectionString& odbc, const Status& failure,
                             const std::string& tls_cause = "");

// Whether `failure` is one the server's TLS answers may explain: the link
// itself could not be set up.
bool LinkSetUpFailed(const OdbcConnectionString& odbc, const Status& failure);

// Translates the OLE DB connection string `oledb` into one for the ODBC
// driver `driver` (FreeTDS or one of Microsoft's SQL Server drivers). A
// string that already names an ODBC Driver or DSN is passed on as it stands,
// without its Provider.
Status TranslateConnectionString(const std::string& oledb, const std::string& driver,
                                 OdbcConnectionString* out);
// The same, `dsn_driver` naming the driver of a data source (empty when
// unknown): a data source of FreeTDS is given what a string for FreeTDS is.
Status TranslateConnectionString(const std::string& oledb, const std::string& driver,
                                 OdbcConnectionString* out,
                                 const std::function<std::string(const std::string&)>& dsn_driver);

#endif  // LINK_CONNECTION_STRING_H_
