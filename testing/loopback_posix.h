// The loopback address the tests' own servers and proxies listen and connect on.
#ifndef TESTING_LOOPBACK_POSIX_H_
#define TESTING_LOOPBACK_POSIX_H_

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

// 127.0.0.1 at `port`; 0 lets the system choose one.
inline sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

#endif  // TESTING_LOOPBACK_POSIX_H_
