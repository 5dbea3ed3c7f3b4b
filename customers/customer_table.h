// How the agent names Entities in its statements. On SQL Server a reader
// under READ COMMITTED waits for every row another program changed and has
// not committed; the customers are read past such rows instead, as the
// calls are, so that one customer the POS holds stops no cycle.
#ifndef CUSTOMERS_CUSTOMER_TABLE_H_
#define CUSTOMERS_CUSTOMER_TABLE_H_

#include <string>

#include "database/connection.h"

// Entities as a statement of `dialect` reads it, with `alias` when not empty.
std::string CustomerTable(Dialect dialect, const std::string& alias = "");

// True when a reading of CustomerTable may leave out rows another program
// holds: what it does not find may still be there.
bool ReadsPastHeldCustomers(Dialect dialect);

#endif  // CUSTOMERS_CUSTOMER_TABLE_H_
