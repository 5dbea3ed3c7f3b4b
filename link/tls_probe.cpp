#include "link/tls_probe.h"

#include "database/prelogin.h"

#include <initializer_list>
#include <random>

namespace {

std::string Big16(unsigned value) {
  return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string TdsPacket(const std::string& payload) {
  // Pre-login (0x12), the last packet of its message, and its length.
  return std::string("\x12\x01", 2) + Big16(static_cast<unsigned>(payload.size() + 8)) +
         std::string("\0\0\x01\0", 4) + payload;
}

std::string Extension(unsigned type, const std::string& data) {
  return Big16(type) + Big16(static_cast<unsigned>(data.size())) + data;
}

unsigned Byte(const std::string& text, size_t at) {
  return static_cast<unsigned char>(text[at]);
}

}  // namespace

std::string PreLoginPacket() {
  // VERSION at 11 (6 bytes), ENCRYPTION at 17 (1 byte: off, but able).
  const std::string options("\x00\x00\x0B\x00\x06\x01\x00\x11\x00\x01\xFF", 11);
  return TdsPacket(options + std::string("\x09\0\0\0\0\0", 6) + std::string(1, '\0'));
}

std::string TlsHelloPacket() {
  std::string ciphers;
  // ECDHE and plain RSA suites, GCM and CBC: what servers from 2008 on offer.
  for (unsigned suite :
       {0xC02F, 0xC030, 0xC02B, 0xC013, 0xC014, 0xC009, 0x009C, 0x009D, 0x002F, 0x0035, 0x000A})
    ciphers += Big16(suite);
  std::string algorithms;
  for (unsigned algorithm : {0x0804, 0x0401, 0x0403, 0x0501, 0x0201, 0x0203})
    algorithms += Big16(algorithm);
  const std::string extensions =
      Extension(0x000D, Big16(static_cast<unsigned>(algorithms.size())) + algorithms) +
      Extension(0x000A, Big16(4) + Big16(0x001D) + Big16(0x0017)) +
      Extension(0x000B, std::string("\x01\x00", 2)) + Extension(0xFF01, std::string(1, '\0'));
  std::string random(32, '\0');
  std::random_device device;
  for (char& c : random) c = static_cast<char>(device() & 0xFF);
  // Up to TLS 1.2: a server picks the highest version both sides know.
  const std::string body = Big16(0x0303) + random + std::string(1, '\0') +
                           Big16(static_cast<unsigned>(ciphers.size())) + ciphers +
                           std::string("\x01\x00", 2) +
                           Big16(static_cast<unsigned>(extensions.size())) + extensions;
  const std::string handshake = std::string(1, '\x01') + std::string(1, '\0') +
                                Big16(static_cast<unsigned>(body.size())) + body;
  return TdsPacket(std::string("\x16\x03\x01", 3) + Big16(static_cast<unsigned>(handshake.size())) +
                   handshake);
}

TlsAnswer ReadPreLoginAnswer(const std::string& packet) {
  // Read as the agent's link reads it: an answer with several ENCRYPTION
  // options, or an empty one, tells nothing of the server.
  TlsAnswer answer;
  const int option = prelogin::EncryptionOption(packet, prelogin::kAnswer);
  if (option == prelogin::kNotSupported)
    answer.kind = TlsAnswer::Kind::kNoEncryption;
  else if (option >= 0)
    answer.kind = TlsAnswer::Kind::kVersion;  // a hello is worth sending
  return answer;
}

TlsAnswer ReadHelloAnswer(const std::string& packet) {
  TlsAnswer answer;
  if (packet.size() < 8 + 7 || Byte(packet, 0) != 0x12) return answer;
  const std::string record = packet.substr(8);
  if (Byte(record, 0) == 0x15 && record.size() >= 7) {
    answer.kind = TlsAnswer::Kind::kRefused;
    answer.alert = static_cast<int>(Byte(record, 6));
  } else if (Byte(record, 0) == 0x16 && record.size() >= 11 && Byte(record, 5) == 0x02) {
    answer.kind = TlsAnswer::Kind::kVersion;
    answer.version = static_cast<int>(Byte(record, 9) << 8 | Byte(record, 10));
  }
  return answer;
}

std::string TlsCause(const TlsAnswer& answer) {
  const std::string remedy =
      "; on SQL Server 2008 R2 and older, install the server's TLS 1.2 update (see docs/manual.md, "
      "on SQL Server versions)";
  if (answer.kind == TlsAnswer::Kind::kVersion && answer.version >= 0x0301 &&
      answer.version < 0x0303)
    return "the server offers TLS 1." + std::to_string(answer.version - 0x0301) +
           " at most, which this machine's TLS library did not accept" + remedy;
  if (answer.kind == TlsAnswer::Kind::kRefused)
    return "the server offers encryption, but ended the TLS handshake when offered TLS 1.0 to 1.2 "
           "(TLS alert " +
           std::to_string(answer.alert) +
           "): it offers no TLS version and cipher this machine accepts" + remedy;
  return "";
}
