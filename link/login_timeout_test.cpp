#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "link/baglanmodul.h"
#include "testing/silent_proxy.h"
#include "testing/test_database.h"

namespace {

// A server that accepts the connection and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(ConnectDatabaseTest, SilentServerEndsAtTheLoginTimeout) {
  SilentServer server;
  baglanmodul::Module m;
  m.options.odbc_driver = "FreeTDS";
  m.SettingsConnectionText =
      "Data Source=127.0.0.1," + std::to_string(server.port()) + ";Connect Timeout=2;UID=sa";
  m.ChooseMode();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m.ConnectDatabase().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// FreeTDS's login time-out starts again at every byte the server sends: only
// the agent's own bound ends a login whose pre-login answer trickles in.
TEST(ConnectDatabaseTest, ATrickledPreloginAnswerEndsAtTheLoginBound) {
  const std::string server = SharedServer(Engine::kSqlServer);
  if (server.empty()) GTEST_SKIP() << "no SQL Server-compatible server in this run";
  SilentProxy proxy(std::stoi(ConnectionStringValue(server, "Port")));
  proxy.TrickleNew(0, std::chrono::milliseconds(700));
  baglanmodul::Module m;
  m.options.odbc_driver = "FreeTDS";
  m.SettingsConnectionText = "Data Source=127.0.0.1," + std::to_string(proxy.port()) +
                             ";Connect Timeout=3;User ID=tds_admin;Password=Tds_Admin_2026";
  m.ChooseMode();
  const auto start = std::chrono::steady_clock::now();
  const Status s = m.ConnectDatabase();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_TRUE(s.IsQueryTimeout()) << s.ToString();
  EXPECT_NE(s.message().find("within 3 s"), std::string::npos) << s.ToString();
  EXPECT_FALSE(m.DbConnection.IsOpen());
}

}  // namespace
