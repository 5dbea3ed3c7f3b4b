// The socket calls of this program pass its wall-clock bound, as those of the
// ODBC driver it loads do: the test calls them as the driver would.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "database/prelogin.h"
#include "database/wire_bound.h"

namespace {

using std::chrono::milliseconds;

// A loopback connection: `client` made by connect, `server` its accepted end.
struct Loopback {
  Loopback() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    client = socket(AF_INET, SOCK_STREAM, 0);
    connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    server = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~Loopback() {
    close(client);
    close(server);
  }
  int client = -1, server = -1;
  bool connected = false;
};

TEST(WireBoundTest, TheProgramsSocketCallsAreTheOnesLookedUp) {
  EXPECT_EQ(WireBoundMissing(), "");
}

// Waits that a silent peer would make endless end at the deadline, as a
// failure the driver takes for a broken link; outside a bound nothing changes.
TEST(WireBoundTest, AWaitPastTheDeadlineFails) {
  Loopback link;
  ASSERT_TRUE(link.connected);
  char byte = 0;
  struct Case {
    const char* what;
    int (*call)(int fd);
  } cases[] = {
      {"a blocking recv",
       [](int fd) {
         char b;
         return static_cast<int>(recv(fd, &b, 1, 0));
       }},
      {"a poll without a time-out",
       [](int fd) {
         pollfd one = {fd, POLLIN, 0};
         return poll(&one, 1, -1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WireBound bound(WireClock::now() + milliseconds(300));
    const auto start = WireClock::now();
    errno = 0;
    EXPECT_EQ(c.call(link.client), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_TRUE(bound.cut());
    EXPECT_GE(WireClock::now() - start, milliseconds(250));
    EXPECT_LT(WireClock::now() - start, milliseconds(3000));
  }
  {
    WireBound passed(WireClock::now() - milliseconds(1));
    EXPECT_EQ(send(link.client, &byte, 1, 0), -1);
    EXPECT_TRUE(passed.cut());
  }
  EXPECT_EQ(send(link.server, &byte, 1, 0), 1);
  EXPECT_EQ(recv(link.client, &byte, 1, 0), 1);
}

// A pre-login packet of `type` with the ENCRYPTION option `value` alone.
std::string Prelogin(unsigned char type, char value) {
  return std::string{static_cast<char>(type), 1, 0, 15, 0, 0, 0, 0, 1, 0, 6, 0, 1, '\xFF', value};
}

TEST(WireBoundTest, AnOffAnswerToRequiredEncryptionEndsTheLink) {
  struct Case {
    char asked, answer;
    bool refused;
  } cases[] = {
      {prelogin::kOn, prelogin::kOff, true},
      {prelogin::kOn, prelogin::kOn, false},
      {prelogin::kOff, prelogin::kOff, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.asked} << " answered " << int{c.answer});
    WireBound bound(WireClock::now() + milliseconds(5000), WireBound::Watch::kPrelogin);
    Loopback link;
    ASSERT_TRUE(link.connected);
    const std::string request = Prelogin(prelogin::kRequest, c.asked);
    ASSERT_EQ(send(link.client, request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    // The answer in two pieces, as TCP may deliver it.
    const std::string answer = Prelogin(prelogin::kAnswer, c.answer);
    char buffer[64];
    ASSERT_EQ(write(link.server, answer.data(), 5), 5);
    ASSERT_EQ(recv(link.client, buffer, sizeof buffer, 0), 5);
    ASSERT_EQ(write(link.server, answer.data() + 5, answer.size() - 5),
              static_cast<ssize_t>(answer.size() - 5));
    const ssize_t n = recv(link.client, buffer, sizeof buffer, 0);
    EXPECT_EQ(bound.encryption_removed(), c.refused);
    if (c.refused) {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(errno, ECONNRESET);
      EXPECT_EQ(send(link.client, buffer, 1, 0), -1) << "the link is over";
    } else {
      EXPECT_EQ(n, static_cast<ssize_t>(answer.size() - 5));
    }
  }
}

}  // namespace

namespace {

// Once a login's pre-login required encryption, nothing leaves that link in
// the clear, in whatever later call, bound or not: a TDS packet after the
// TLS records ends the link before any of its bytes leave. Another socket
// is not concerned.
TEST(WireBoundTest, NothingLeavesInTheClearAfterRequiredEncryptionBegan) {
  std::unique_ptr<Loopback> link;
  {
    WireBound login(WireClock::now() + milliseconds(5000), WireBound::Watch::kPrelogin);
    link = std::make_unique<Loopback>();
    ASSERT_TRUE(link->connected);
    const std::string request = Prelogin(prelogin::kRequest, prelogin::kOn);
    ASSERT_EQ(send(link->client, request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    const std::string record = std::string{0x17, 3, 3, 0, 4} + "abcd";
    ASSERT_EQ(send(link->client, record.data(), record.size(), 0),
              static_cast<ssize_t>(record.size()));
  }
  const std::string batch = std::string{1, 1, 0, 12, 0, 0, 0, 0} + "s\0e\0";
  {
    WireBound statement(WireClock::now() + milliseconds(5000));
    EXPECT_EQ(send(link->client, batch.data(), batch.size(), 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_FALSE(statement.refused().empty());
  }
  char byte = 0;
  EXPECT_EQ(send(link->client, &byte, 1, 0), -1) << "the link is over, bound or not";
  EXPECT_EQ(recv(link->client, &byte, 1, MSG_DONTWAIT), -1);
  char buffer[64];
  EXPECT_EQ(recv(link->server, buffer, sizeof buffer, MSG_DONTWAIT), static_cast<ssize_t>(15 + 9))
      << "only the pre-login and the record left";
  Loopback other;  // no login's
  ASSERT_TRUE(other.connected);
  EXPECT_EQ(send(other.client, batch.data(), batch.size(), 0), static_cast<ssize_t>(batch.size()));
}

// A login's name lookup opens the resolver's sockets under the same bound:
// what they carry is no TDS, and goes as it is.
TEST(WireBoundTest, TheResolversSocketsUnderALoginAreNotFollowed) {
  WireBound login(WireClock::now() + milliseconds(5000), WireBound::Watch::kPrelogin);
  const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
  const int query = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_EQ(connect(query, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string question = std::string{0x3A, 0x01, 1, 0, 0, 1} + "db";  // a DNS query's start
  EXPECT_EQ(send(query, question.data(), question.size(), 0),
            static_cast<ssize_t>(question.size()));
  close(query);
  close(receiver);
}

}  // namespace
