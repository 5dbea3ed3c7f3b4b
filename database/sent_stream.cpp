/*
 * Splits outgoing bytes into TDS packets and TLS records with one state machine, Walk, which
 * serves both public calls: Allows runs it on a copy, Sent on the object itself. Begins judges a
 * unit by its first byte alone, before the phase moves; the header then gives the length and the
 * rest is skipped by count. Phase and half-read unit carry over between calls, so Sent must get
 * the bytes in the order they left.
 */
#include "database/sent_stream.h"

#include <algorithm>

#include "database/prelogin.h"

namespace {

constexpr size_t kTdsHeader = 8;
constexpr size_t kTlsHeader = 5;
constexpr unsigned char kOldLogin = 0x02;  // TDS 4.2 and 5.0
constexpr unsigned char kLogin7 = 0x10;

// The content types of TLS records: change cipher spec, alert, handshake,
// application data.
bool IsTlsRecord(unsigned char first) {
  return first >= 0x14 && first <= 0x17;
}

size_t HeaderSize(unsigned char first) {
  return IsTlsRecord(first) ? kTlsHeader : kTdsHeader;
}

// The whole unit's length from its header.
size_t UnitLength(const std::string& header) {
  const auto byte = [&](size_t i) {
    return static_cast<size_t>(static_cast<unsigned char>(header[i]));
  };
  // A TLS length leaves out the header, a TDS length includes it: a record with 0x00 0x5A there
  // takes 5 + 90 = 95 bytes, a packet with 0x00 0x44 takes 68.
  if (IsTlsRecord(byte(0))) return kTlsHeader + (byte(3) << 8 | byte(4));
  return byte(2) << 8 | byte(3);
}

}  // namespace

bool SentStream::Begins(unsigned char first, std::string* why) const {
  switch (phase_) {
    case Phase::kFirst:
      // A TDS login without a pre-login before it: TDS 4.2 and 5.0 (0x02),
      // 7.0 (0x10).
      if (first != kOldLogin && first != kLogin7) return true;
      *why =
          "the driver's first packet was a TDS login without a pre-login (an older protocol's, "
          "which carries the password without encryption)";
      return false;
    case Phase::kOther:
      return true;
    case Phase::kPrelogin:
      // The handshake travels in packets of the pre-login's own type, so that type still passes
      // here; in kTls it no longer does when encryption is required.
      if (first == prelogin::kRequest || IsTlsRecord(first) || !required_) return true;
      *why =
          "the driver was about to send a TDS packet in the clear before encryption began, "
          "though the agent requires encryption";
      return false;
    case Phase::kTls:
      if (IsTlsRecord(first) || !required_) return true;
      *why =
          "the driver was about to send a TDS packet in the clear after the TLS handshake, "
          "though the agent requires the whole session encrypted (something between the "
          "agent and the server made the driver encrypt the login only)";
      return false;
  }
  return false;
}

bool SentStream::Walk(const char* data, size_t size, std::string* why) {
  for (size_t at = 0; at < size && phase_ != Phase::kOther;) {
    const size_t start = at;
    if (!in_unit_) {
      const auto first = static_cast<unsigned char>(data[at]);
      if (!Begins(first, why)) return false;
      // The first unit is the client's pre-login, read whole for what it
      // asks; a stream that starts otherwise speaks another protocol
      // (PostgreSQL's starts with its length), and is none of this.
      if (phase_ == Phase::kFirst) {
        if (first != prelogin::kRequest) {
          phase_ = Phase::kOther;
          return true;
        }
        phase_ = Phase::kPrelogin;
        collecting_ = true;
      } else if (phase_ == Phase::kPrelogin && IsTlsRecord(first)) {
        phase_ = Phase::kTls;
      }
      in_unit_ = true;
      header_.clear();
      remaining_ = 0;
    }
    // A header may be split between calls, so its size follows from the unit's first byte, kept in
    // header_ once any of it was read.
    const size_t header_size =
        HeaderSize(static_cast<unsigned char>(header_.empty() ? data[at] : header_[0]));
    if (header_.size() < header_size) {
      const size_t take = std::min(header_size - header_.size(), size - at);
      header_.append(data + at, take);
      at += take;
      if (header_.size() == header_size) {
        const size_t length = UnitLength(header_);
        // Shorter than its own header: nothing after it could be read.
        if (length < header_size) {
          *why = "the driver was about to send a packet whose length cannot be read";
          return false;
        }
        remaining_ = length - header_size;
      }
    }
    if (header_.size() == header_size) {
      const size_t take = std::min(remaining_, size - at);
      at += take;
      remaining_ -= take;
    }
    // Covers the header and body bytes taken in this round, so a pre-login sent in pieces is
    // rebuilt whole.
    if (collecting_) first_packet_.append(data + start, at - start);
    if (header_.size() == header_size && remaining_ == 0) {
      in_unit_ = false;
      if (collecting_) {
        // Settled as the pre-login ends, so a packet behind it in the same send is already judged
        // by it.
        const int asked = prelogin::EncryptionOption(first_packet_, prelogin::kRequest);
        required_ = asked == prelogin::kOn || asked == prelogin::kRequired;
        collecting_ = false;
        first_packet_.clear();
        first_packet_.shrink_to_fit();
      }
    }
  }
  return true;
}

bool SentStream::Allows(const char* data, size_t size, std::string* why) const {
  // The copy advances through the whole send, so a clear packet behind a TLS record is found too.
  SentStream copy = *this;
  return copy.Walk(data, size, why);
}

void SentStream::Sent(const char* data, size_t size) {
  std::string why;
  Walk(data, size, &why);
}
