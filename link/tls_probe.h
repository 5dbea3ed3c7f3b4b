// What a server answers when asked for TLS the way a TDS client asks: its
// pre-login answer, then its answer to a TLS hello offering TLS 1.0 to 1.2.
// Nothing of a login is sent. It tells a link that failed for want of a TLS
// version both sides accept from one that failed for another reason.
#ifndef LINK_TLS_PROBE_H_
#define LINK_TLS_PROBE_H_

#include <chrono>
#include <string>

struct TlsAnswer {
  enum class Kind {
    kUnknown,       // no answer, or not one of TDS
    kNoEncryption,  // the pre-login answer says the server cannot encrypt
    kVersion,       // the server chose `version` (0x0301 TLS 1.0 ... 0x0303 TLS 1.2)
    kRefused,       // the server ended the handshake with alert `alert`
  };
  Kind kind = Kind::kUnknown;
  int version = 0;
  int alert = 0;
};

// The TDS pre-login packet that offers encryption.
std::string PreLoginPacket();
// The TDS packet that carries the TLS hello.
std::string TlsHelloPacket();
// What the server's answer to the pre-login says.
TlsAnswer ReadPreLoginAnswer(const std::string& packet);
// What the server's answer to the TLS hello says.
TlsAnswer ReadHelloAnswer(const std::string& packet);

// Asks the server at `host`:`port`, within `timeout`.
TlsAnswer ProbeTls(const std::string& host, int port, std::chrono::milliseconds timeout);

// The cause a link that failed to `answer`'s server may be given, in words;
// empty when the answer shows none.
std::string TlsCause(const TlsAnswer& answer);

#endif  // LINK_TLS_PROBE_H_
