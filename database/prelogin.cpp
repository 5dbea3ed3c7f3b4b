#include "database/prelogin.h"

namespace prelogin {

namespace {

unsigned Byte(const std::string& bytes, size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

constexpr size_t kHeader = 8;

}  // namespace

size_t PacketLength(const std::string& bytes) {
  if (bytes.size() < kHeader) return 0;
  return Byte(bytes, 2) << 8 | Byte(bytes, 3);
}

int EncryptionOption(const std::string& packet, unsigned char type) {
  const size_t length = PacketLength(packet);
  if (length < kHeader || packet.size() < length || Byte(packet, 0) != type) return -1;
  // 5-byte entries (token, then offset and length, big-endian and counted
  // from the end of the header), ended by 0xFF. A driver may take any of
  // several ENCRYPTION options (FreeTDS keeps the last that is not empty),
  // so more than one, or an empty one, is read as no answer a server gives.
  int found = -1;
  for (size_t at = kHeader; at < length && Byte(packet, at) != 0xFF; at += 5) {
    if (at + 5 > length) return found == -1 ? -1 : kAmbiguous;
    if (Byte(packet, at) != 1) continue;
    if (found != -1) return kAmbiguous;
    const size_t offset = kHeader + (Byte(packet, at + 1) << 8 | Byte(packet, at + 2));
    const size_t size = Byte(packet, at + 3) << 8 | Byte(packet, at + 4);
    if (size < 1 || offset >= length) return kAmbiguous;
    found = static_cast<int>(Byte(packet, offset));
  }
  return found;
}

bool EncryptionRemoved(int asked, int answer) {
  if (asked != kOn && asked != kRequired) return false;
  // NOT_SUP is a server that cannot encrypt, which the driver refuses itself.
  return answer != kOn && answer != kRequired && answer != kNotSupported;
}

}  // namespace prelogin
