// What a statement's text holds, for tests that check what SQL Server would
// make of a statement the SQL Server-compatible test server accepts alike.
#ifndef TESTING_SQL_TEXT_H_
#define TESTING_SQL_TEXT_H_

#include <string>
#include <vector>

// Every argument of an aggregate in `sql`, as written.
std::vector<std::string> AggregateArguments(const std::string& sql);

// The integer constants of `sql` beyond int's range that are not cast to
// bigint, outside quoted texts and names.
std::vector<std::string> UncastBigConstants(const std::string& sql);

#endif  // TESTING_SQL_TEXT_H_
