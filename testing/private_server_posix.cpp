#include "testing/private_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <utility>

#ifndef SOURCE_DIR
#error "SOURCE_DIR must name the source tree"
#endif

int FreeLoopbackPort() {
  // Below Linux's ephemeral range, where any client's socket may take the
  // port between this choice and the server's listen.
  static std::mt19937 random(std::random_device{}());
  for (int tries = 0; tries < 200; ++tries) {
    const int port = 20000 + static_cast<int>(random() % 12000);
    if (LoopbackPortFree(port)) return port;
  }
  return 0;
}

bool LoopbackPortFree(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

namespace {

// The SQL Server-compatible server's script, as the run's servers name it.
std::string TdsPeer() {
  const char* file = std::getenv("AGENT_TEST_SERVERS");
#ifdef TEST_SERVERS_FILE
  if (!file) file = TEST_SERVERS_FILE;
#endif
  std::ifstream in(file ? file : "");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("sqlserver_peer=", 0) == 0) return line.substr(15);
  return "";
}

}  // namespace

PrivateServer::PrivateServer(Engine engine, int port, ServerTls tls)
    : engine_(engine), tls_(std::move(tls)) {
  // The server runs as its own user, which must reach the folder.
  chmod(dir_.path().c_str(), 0755);
  if (engine == Engine::kSqlite) {
    unavailable_ = error_ = "SQLite has no server";
    return;
  }
  if (engine == Engine::kSqlServer && TdsPeer().empty()) {
    unavailable_ = error_ = OutsideSqlServer().empty()
                                ? "no SQL Server-compatible server in this run"
                                : "needs a SQL Server-compatible server of its own to stop and "
                                  "start, which a server named by AGENT_TEST_SQLSERVER is not";
    return;
  }
  // A first start that fails is made afresh on other ports: a port free when
  // chosen may be taken by the time the server listens.
  for (int attempt = 1; attempt <= (port ? 1 : 3); ++attempt) {
    port_ = port ? port : FreeLoopbackPort();
    do second_port_ = FreeLoopbackPort();
    while (second_port_ == port_);
    if (Create() && Start()) break;
    Stop();
    Run("rm -rf " + dir_.path() + "/pg " + dir_.path() + "/tds");
  }
  if (!running_) {
    error_ = engine == Engine::kPostgres
                 ? "cannot start PostgreSQL in " + dir_.path()
                 : "cannot start the SQL Server-compatible server in " + dir_.path();
    return;
  }
  connection_string_ =
      engine == Engine::kPostgres
          ? "Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=" + std::to_string(port_) +
                ";UID=postgres;"
          : "Driver={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(port_) +
                ";UID=tds_admin;PWD=Tds_Admin_2026;TDS_Version=7.3;ClientCharset=UTF-8";
}

PrivateServer::~PrivateServer() {
  if (running_) Stop();
}

bool PrivateServer::Run(const std::string& command) {
  return std::system((command + " >/dev/null").c_str()) == 0;
}

bool PrivateServer::Create() {
  return engine_ != Engine::kPostgres ||
         Run("bash " + std::string(SOURCE_DIR) + "/scripts/pg_cluster.sh init " + dir_.path() +
             "/pg " + std::to_string(port_));
}

bool PrivateServer::Start() {
  if (engine_ == Engine::kPostgres)
    running_ = Run("bash " + std::string(SOURCE_DIR) + "/scripts/pg_cluster.sh start " +
                   dir_.path() + "/pg");
  else
    running_ = Run(std::string(tls_.on ? "TDS_PEER_TLS=1 " : "") +
                   (tls_.names.empty() ? "" : "TDS_PEER_TLS_NAMES='" + tls_.names + "' ") +
                   TdsPeer() + " start " + dir_.path() + "/tds " + std::to_string(port_) + " " +
                   std::to_string(second_port_));
  return running_;
}

bool PrivateServer::Stop() {
  const bool stopped = engine_ == Engine::kPostgres
                           ? Run("bash " + std::string(SOURCE_DIR) +
                                 "/scripts/pg_cluster.sh stop " + dir_.path() + "/pg")
                           : Run(TdsPeer() + " stop " + dir_.path() + "/tds");
  if (stopped) running_ = false;
  return stopped;
}
