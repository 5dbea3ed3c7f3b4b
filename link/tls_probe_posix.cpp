#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "link/tls_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

// One TDS packet, read before `deadline`; empty when none came whole.
std::string ReadPacket(int fd, Clock::time_point deadline) {
  std::string packet;
  size_t want = 8;
  while (packet.size() < want) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) return "";
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, want - packet.size()), 0);
    if (n <= 0) return "";
    packet.append(buffer, static_cast<size_t>(n));
    if (packet.size() >= 4 && want == 8)
      want = std::max<size_t>(
          8, static_cast<unsigned char>(packet[2]) << 8 | static_cast<unsigned char>(packet[3]));
  }
  return packet;
}

}  // namespace

TlsAnswer ProbeTls(const std::string& host, int port, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  addrinfo hints{}, *found = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
  TlsAnswer answer;
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    pollfd p{fd, POLLOUT, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    int error = 0;
    socklen_t length = sizeof error;
    const bool connected =
        (connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
         (errno == EINPROGRESS && left.count() > 0 &&
          poll(&p, 1, static_cast<int>(left.count())) == 1 &&
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0));
    const std::string pre_login = PreLoginPacket(), hello = TlsHelloPacket();
    if (connected && send(fd, pre_login.data(), pre_login.size(), MSG_NOSIGNAL) > 0) {
      answer = ReadPreLoginAnswer(ReadPacket(fd, deadline));
      if (answer.kind == TlsAnswer::Kind::kVersion &&
          send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) > 0)
        answer = ReadHelloAnswer(ReadPacket(fd, deadline));
    }
    close(fd);
    if (connected) break;
  }
  freeaddrinfo(found);
  return answer;
}
