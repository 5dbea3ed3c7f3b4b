#include "link/freetds_config.h"

// FreeTDS is not a driver for SQL Server on Windows: Microsoft's drivers
// check certificates by themselves.
FreeTdsConfig::~FreeTdsConfig() {}

Status FreeTdsConfig::Install(const std::string&) {
  return Status::Usage("connection string",
                       "FreeTDS cannot check the server's certificate on Windows; use "
                       "Microsoft's ODBC driver, or TrustServerCertificate=True");
}
