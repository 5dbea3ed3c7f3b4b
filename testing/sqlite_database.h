// A throw-away SQLite database reached through its ODBC driver, with the
// POS's two tables, for tests that need a real engine.
#ifndef TESTING_SQLITE_DATABASE_H_
#define TESTING_SQLITE_DATABASE_H_

#include <string>
#include <vector>

#include "database/connection.h"
#include "database/value.h"

#include "testing/temp_dir.h"

class SqliteDatabase {
 public:
  SqliteDatabase();  // creates the file with Tasks and Entities
  const std::string& path() const { return path_; }
  std::string connection_string() const;

  // A connection of the test's own, apart from the one under test.
  Connection& admin() { return admin_; }
  // Runs `sql`; the test fails when it does.
  void Exec(const std::string& sql, const std::vector<Value>& params = {});
  // The first column of every row `sql` returns; null reads as "<null>".
  std::vector<std::string> Column(const std::string& sql);
  // One value; "<none>" when there is no row.
  std::string Scalar(const std::string& sql);

 private:
  TempDir dir_;
  std::string path_;
  Connection admin_;
};

#endif  // TESTING_SQLITE_DATABASE_H_
