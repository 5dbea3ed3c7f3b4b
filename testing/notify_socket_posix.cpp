#include "testing/notify_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

NotifySocket::NotifySocket(const std::string& path) {
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  bound_ = fd_ >= 0 && path.size() < sizeof address.sun_path &&
           bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

NotifySocket::~NotifySocket() {
  if (fd_ >= 0) close(fd_);
}

std::vector<std::string> NotifySocket::ReadUntil(const std::string& until,
                                                 std::chrono::milliseconds timeout) {
  std::vector<std::string> got;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) continue;
    got.emplace_back(buffer, static_cast<size_t>(n));
    if (got.back().rfind(until, 0) == 0) break;
  }
  return got;
}
