#include "database/sent_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/prelogin.h"

namespace {

std::string Big16(size_t n) {
  return {static_cast<char>(n >> 8 & 0xFF), static_cast<char>(n & 0xFF)};
}
// A TDS packet of `type` around `payload`.
std::string Tds(unsigned char type, const std::string& payload) {
  return std::string{static_cast<char>(type), 1} + Big16(payload.size() + 8) +
         std::string(4, '\0') + payload;
}
// The client's pre-login asking for encryption `value`.
std::string Prelogin(char value) {
  return Tds(prelogin::kRequest, std::string{1, 0, 6, 0, 1, '\xFF', value});
}
// A TLS record of `type` (0x16 handshake, 0x17 application data).
std::string Tls(char type, size_t size) {
  return std::string{type, 3, 3} + Big16(size) + std::string(size, 'x');
}
const std::string kHandshake = Tds(prelogin::kRequest, Tls(0x16, 40));  // in pre-login packets
const std::string kLogin = Tds(0x10, std::string(60, 'L'));
const std::string kBatch = Tds(0x01, "s\0e\0l\0e\0c\0t\0");
const std::string kOldLogin = Tds(0x02, std::string(60, 'L'));  // TDS 4.2 and 5.0

// What a client's sends may be, in order; each is sent whole, then again a
// byte at a time, and refused at `refused` (the index of the send), or never (-1).
TEST(SentStreamTest, NothingLeavesInTheClearWhereThePreloginRequiredEncryption) {
  struct Case {
    const char* what;
    std::vector<std::string> sends;
    int refused;
  } cases[] = {
      {"the whole session encrypted",
       {Prelogin(prelogin::kOn), kHandshake, Tls(0x17, 90), Tls(0x17, 30), Tls(0x15, 2)},
       -1},
      {"encryption required as REQ", {Prelogin(prelogin::kRequired), kHandshake, Tls(0x17, 9)}, -1},
      {"a statement in the clear after the login went encrypted",
       {Prelogin(prelogin::kOn), kHandshake, Tls(0x17, 90), kBatch},
       3},
      {"a login in the clear before any TLS", {Prelogin(prelogin::kOn), kLogin}, 1},
      {"a record and a clear packet in one send",
       {Prelogin(prelogin::kOn), kHandshake, Tls(0x17, 90) + kBatch},
       2},
      {"nothing asked: the driver's own choice",
       {Prelogin(prelogin::kOff), kHandshake, Tls(0x17, 90), kBatch},
       -1},
      {"a server that cannot encrypt, nothing asked",
       {Prelogin(prelogin::kOff), kLogin, kBatch},
       -1},
      {"a TDS 5.0 login with no pre-login", {kOldLogin}, 0},
      {"a TDS 7.0 login with no pre-login", {kLogin}, 0},
      // PostgreSQL's startup begins with its length: another protocol, let be.
      {"another protocol", {std::string{0, 0, 0, 8, 4, '\xD2', 0x16, 0x2F}, kBatch}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool bytewise : {false, true}) {
      SentStream stream;
      int refused = -1;
      for (size_t i = 0; i < c.sends.size() && refused < 0; ++i) {
        const std::string& send = c.sends[i];
        for (size_t at = 0; at < send.size() && refused < 0;) {
          const size_t size = bytewise ? 1 : send.size();
          std::string why;
          if (!stream.Allows(send.data() + at, size, &why)) {
            EXPECT_FALSE(why.empty());
            refused = static_cast<int>(i);
          } else {
            stream.Sent(send.data() + at, size);
          }
          at += size;
        }
      }
      EXPECT_EQ(refused, c.refused) << (bytewise ? "a byte at a time" : "whole");
    }
  }
}

TEST(SentStreamTest, AnUnreadableLengthEndsTheStream) {
  SentStream stream;
  const std::string prelogin = Prelogin(prelogin::kOn);
  stream.Sent(prelogin.data(), prelogin.size());
  EXPECT_TRUE(stream.required());
  const std::string broken = std::string{0x17, 3, 3, 0, 0};  // an empty record is fine
  std::string why;
  EXPECT_TRUE(stream.Allows(broken.data(), broken.size(), &why));
  const std::string short_tds = std::string{0x12, 1, 0, 4, 0, 0, 0, 0};
  SentStream fresh;
  EXPECT_FALSE(fresh.Allows(short_tds.data(), short_tds.size(), &why));
}

}  // namespace
