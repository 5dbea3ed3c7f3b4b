#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "link/baglanmodul.h"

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

}  // namespace
