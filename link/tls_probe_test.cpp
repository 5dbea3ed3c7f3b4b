#include "link/tls_probe.h"

#include <gtest/gtest.h>

namespace {

// Answers as servers gave them: a pre-login answer that offers encryption,
// and the first bytes of answers to the hello.
TEST(TlsProbeTest, ReadsWhatTheServerAnswered) {
  const std::string offered(
      "\x04\x01\x00\x1a\x00\x00\x00\x00\x00\x00\x0b\x00\x06\x01\x00\x11"
      "\x00\x01\xff\x0c\x00\x07\xd0\x00\x00\x00\x00",
      26);
  EXPECT_EQ(ReadPreLoginAnswer(offered).kind, TlsAnswer::Kind::kVersion);
  std::string refused = offered;
  refused[8 + 17] = '\x02';  // ENCRYPT_NOT_SUP
  EXPECT_EQ(ReadPreLoginAnswer(refused).kind, TlsAnswer::Kind::kNoEncryption);
  EXPECT_EQ(ReadPreLoginAnswer("").kind, TlsAnswer::Kind::kUnknown);
  // Two ENCRYPTION options: no answer a server gives, read as the link reads it.
  std::string twice(
      "\x04\x01\x00\x20\x00\x00\x00\x00\x01\x00\x0b\x00\x01\x01\x00\x0c"
      "\x00\x01\xff\x0c\x00\x07\xd0\x00\x00\x00\x00\x01\x00",
      29);
  twice[3] = static_cast<char>(twice.size());
  EXPECT_EQ(ReadPreLoginAnswer(twice).kind, TlsAnswer::Kind::kUnknown);

  const std::string tls10(
      "\x12\x01\x04\xef\x00\x00\x00\x00\x16\x03\x01\x00\x39\x02\x00\x00\x35"
      "\x03\x01",
      19);
  EXPECT_EQ(ReadHelloAnswer(tls10).kind, TlsAnswer::Kind::kVersion);
  EXPECT_EQ(ReadHelloAnswer(tls10).version, 0x0301);
  const std::string alert("\x12\x01\x00\x0f\x00\x00\x00\x00\x15\x03\x01\x00\x02\x02\x50", 15);
  EXPECT_EQ(ReadHelloAnswer(alert).kind, TlsAnswer::Kind::kRefused);
  EXPECT_EQ(ReadHelloAnswer(alert).alert, 80);
  EXPECT_EQ(ReadHelloAnswer(std::string("\x04\x01", 2)).kind, TlsAnswer::Kind::kUnknown);
}

// A cause is named only where the answers show it.
TEST(TlsProbeTest, NamesACauseOnlyWhereTheAnswerShowsOne) {
  struct Case {
    TlsAnswer answer;
    const char* words;  // empty: no cause
  } cases[] = {
      {{TlsAnswer::Kind::kVersion, 0x0301, 0}, "the server offers TLS 1.0 at most"},
      {{TlsAnswer::Kind::kVersion, 0x0302, 0}, "the server offers TLS 1.1 at most"},
      {{TlsAnswer::Kind::kRefused, 0, 80}, "ended the TLS handshake when offered TLS 1.0 to 1.2"},
      {{TlsAnswer::Kind::kVersion, 0x0303, 0}, ""},
      {{TlsAnswer::Kind::kNoEncryption, 0, 0}, ""},
      {{TlsAnswer::Kind::kUnknown, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    const std::string cause = TlsCause(c.answer);
    if (*c.words == '\0') {
      EXPECT_EQ(cause, "");
    } else {
      EXPECT_NE(cause.find(c.words), std::string::npos) << cause;
      EXPECT_NE(cause.find("TLS 1.2 update"), std::string::npos) << cause;
    }
  }
}

}  // namespace
