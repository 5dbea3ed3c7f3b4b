// The databases that test processes lend one another on the run's own
// PostgreSQL server: each made on first use and kept until the server stops,
// lent to one process at a time, and emptied for each borrower. Making and
// dropping a database for every test cost the server more than most tests'
// own statements; a borrowed one costs a few statements.
#ifndef TESTING_DATABASE_POOL_H_
#define TESTING_DATABASE_POOL_H_

#include <string>

#include "database/connection.h"
#include "utilities/status.h"

// Opens `holder` on `server` (the run's own PostgreSQL server, naming no
// database), takes a database of the pool there for as long as `holder`
// stays open, and names it in `name`. It exists; its content is whatever the
// last borrower left.
Status BorrowPooledDatabase(const std::string& server, Connection* holder, std::string* name);

// Makes the borrowed database, open on `db`, as a new one would be: every
// session an earlier test left in it is ended, and every schema with all it
// holds is dropped, the public one made afresh. The POS's tables are then
// for the caller to make.
Status EmptyPooledDatabase(Connection& db);

// Makes database `name` on the server `server_admin` is open on. The SQL
// Server-compatible server refuses a database made while another is being
// made ("tuple concurrently updated"): that is tried again a while.
Status MakeDatabase(Connection& server_admin, const std::string& name);

#endif  // TESTING_DATABASE_POOL_H_
