// A database server of the test's own, which the test may stop and start;
// the servers of the run are shared and must not be stopped.
#ifndef TESTING_PRIVATE_SERVER_H_
#define TESTING_PRIVATE_SERVER_H_

#include <string>

#include "testing/temp_dir.h"
#include "testing/test_database.h"

// How a SQL Server-compatible private server offers TLS.
struct ServerTls {
  bool on = true;     // as every SQL Server since 2005
  std::string names;  // the certificate's names ("DNS:x,IP:y"); empty: localhost and 127.0.0.1
};

class PrivateServer {
 public:
  // Starts it on `port`, or on a free port when 0; check ok().
  explicit PrivateServer(Engine engine, int port = 0, ServerTls tls = {});
  ~PrivateServer();  // stops it
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Why this run cannot start such a server; empty when it can.
  const std::string& unavailable() const { return unavailable_; }
  // An ODBC connection string naming no database.
  const std::string& connection_string() const { return connection_string_; }
  // The port it listens on.
  int port() const { return port_; }
  // The certificate authority that signed its certificate, when it offers TLS.
  std::string ca_file() const { return dir_.path() + "/tds/tls/ca.crt"; }
  bool Stop();
  bool Start();

 private:
  bool Create();  // the PostgreSQL cluster; the other server makes its own at Start
  bool Run(const std::string& command);

  Engine engine_;
  ServerTls tls_;
  TempDir dir_;
  int port_ = 0;
  int second_port_ = 0;
  bool running_ = false;
  std::string connection_string_;
  std::string error_;
  std::string unavailable_;
};

// A loopback TCP port that nothing listens on at the moment, outside the
// range the system hands to clients.
int FreeLoopbackPort();

// Whether `port` on the loopback address can be listened on now.
bool LoopbackPortFree(int port);

#endif  // TESTING_PRIVATE_SERVER_H_
