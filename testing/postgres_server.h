// A PostgreSQL server of the test's own on 127.0.0.1, started by the
// project's script, with the POS tables created.
#ifndef TESTING_POSTGRES_SERVER_H_
#define TESTING_POSTGRES_SERVER_H_

#include <string>

#include "testing/sqlite_database.h"

class PostgresServer {
 public:
  PostgresServer();   // initialises and starts it; check ok()
  ~PostgresServer();  // stops it
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  std::string connection_string() const;
  bool Stop();
  bool Start();

 private:
  bool Run(const std::string& command);

  TempDir dir_;
  int port_ = 0;
  bool running_ = false;
  bool ok_ = false;
  std::string error_;
};

// A loopback TCP port that nothing listens on at the moment.
int FreeLoopbackPort();

#endif  // TESTING_POSTGRES_SERVER_H_
