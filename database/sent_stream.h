// What a client sends on one TDS link, read unit by unit as it leaves: the
// pre-login and its TLS handshake in TDS packets, then TLS records. While the
// client's own pre-login requires encryption, nothing may leave in the clear
// after it, whatever the server answered and however the driver read it; a
// TDS login with no pre-login before it never leaves. A stream that starts
// as no TDS does (PostgreSQL's) is let be.
#ifndef DATABASE_SENT_STREAM_H_
#define DATABASE_SENT_STREAM_H_

#include <cstddef>
#include <string>

class SentStream {
 public:
  // Whether `size` bytes at `data` may follow what was sent; when not,
  // `why` says what they would have put on the wire.
  bool Allows(const char* data, size_t size, std::string* why) const;
  // Takes note that `size` bytes at `data` left.
  void Sent(const char* data, size_t size);

  // The client's pre-login asked for encryption (ON or REQ).
  bool required() const { return required_; }
  // A TLS record has left outside the pre-login's packets: the handshake is over.
  bool encrypted() const { return phase_ == Phase::kTls; }

 private:
  enum class Phase { kFirst, kPrelogin, kTls, kOther };
  // Whether a unit starting with `first` may begin here.
  bool Begins(unsigned char first, std::string* why) const;
  // Advances over `size` bytes; false at a unit that may not begin.
  bool Walk(const char* data, size_t size, std::string* why);

  Phase phase_ = Phase::kFirst;
  bool required_ = false;
  bool in_unit_ = false;      // a unit has begun and not yet ended
  std::string header_;        // the current unit's header, as far as it came
  size_t remaining_ = 0;      // its bytes still to come, once its header is whole
  bool collecting_ = false;   // the current unit is the client's pre-login
  std::string first_packet_;  // its bytes so far
};

#endif  // DATABASE_SENT_STREAM_H_
