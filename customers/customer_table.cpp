#include "customers/customer_table.h"

// READPAST is refused on a database that reads committed rows from snapshots
// (READ_COMMITTED_SNAPSHOT ON) unless the read takes its locks as it would
// without them, which READCOMMITTEDLOCK asks for; where snapshots are off it
// changes nothing. The other engines' readers never wait for a writer.
std::string CustomerTable(Dialect dialect, const std::string& alias) {
  std::string table = alias.empty() ? "Entities" : "Entities " + alias;
  if (ReadsPastHeldCustomers(dialect)) table += " with (readpast, readcommittedlock)";
  return table;
}

bool ReadsPastHeldCustomers(Dialect dialect) {
  return dialect == Dialect::kSqlServer;
}
