#include "testing/postgres_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "database/connection.h"

#ifndef SOURCE_DIR
#error "SOURCE_DIR must name the source tree"
#endif

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

PostgresServer::PostgresServer() : port_(FreeLoopbackPort()) {
  // The server runs as its own user, which must reach the cluster folder.
  chmod(dir_.path().c_str(), 0755);
  if (!Run("init " + dir_.path() + "/pg " + std::to_string(port_)) || !Start()) {
    error_ = "cannot start PostgreSQL; see " + dir_.path() + "/pg/server.log";
    return;
  }
  Connection admin;
  Status s = admin.Open(connection_string());
  if (!s.ok()) {
    error_ = s.ToString();
    return;
  }
  const char* schema[] = {
      "CREATE TABLE Tasks (Id SERIAL PRIMARY KEY, Name TEXT, CustomData TEXT, State TEXT,"
      " StateLog TEXT, StartDate TIMESTAMP)",
      "CREATE TABLE Entities (Id SERIAL PRIMARY KEY, Name TEXT, CustomData TEXT)"};
  for (const char* sql : schema) {
    if (Status e = admin.Execute(sql); !e.ok()) {
      error_ = e.ToString();
      return;
    }
  }
  ok_ = true;
}

PostgresServer::~PostgresServer() {
  if (running_) Stop();
}

std::string PostgresServer::connection_string() const {
  return "Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=" + std::to_string(port_) +
         ";Database=postgres;UID=postgres;";
}

bool PostgresServer::Run(const std::string& command) {
  const std::string line = "bash " + std::string(SOURCE_DIR) + "/scripts/pg_cluster.sh " + command;
  return std::system(line.c_str()) == 0;
}

bool PostgresServer::Start() {
  running_ = Run("start " + dir_.path() + "/pg");
  return running_;
}

bool PostgresServer::Stop() {
  const bool stopped = Run("stop " + dir_.path() + "/pg");
  if (stopped) running_ = false;
  return stopped;
}
