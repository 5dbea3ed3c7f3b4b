// A wall-clock bound on the network calls the ODBC driver makes for the
// agent. Drivers restart their time-outs at every byte received, so a server
// that trickles bytes would hold a login or a statement for as long as it
// likes; here the whole call is bounded, and the link is cut when the bound
// passes. While a login is bounded, the TDS pre-login exchange is read too,
// so that an answer that turns required encryption off ends the link before
// the login goes on; and on every link a login opened, what the client sends
// is read as it leaves, bound or not, so that nothing leaves in the clear
// that its pre-login required encrypted (database/sent_stream.h).
#ifndef DATABASE_WIRE_BOUND_H_
#define DATABASE_WIRE_BOUND_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

using WireClock = std::chrono::steady_clock;

// Bounds the socket calls of this thread at `deadline` while it lives; one
// made inside another bounds until it ends, then the outer one again.
class WireBound {
 public:
  enum class Watch { kNothing, kPrelogin };
  explicit WireBound(WireClock::time_point deadline, Watch watch = Watch::kNothing);
  // The same, the call also cut once it received more than `most_bytes`
  // (0: no limit): a driver holds a value whole before handing any of it
  // out, so only the wire can stop one that would not fit in memory.
  WireBound(WireClock::time_point deadline, uint64_t most_bytes);
  ~WireBound();
  WireBound(const WireBound&) = delete;
  WireBound& operator=(const WireBound&) = delete;

  // A socket call was refused, or a wait cut short, because the deadline passed.
  bool cut() const { return cut_; }
  // The server's pre-login answer turned off the encryption the client required.
  bool encryption_removed() const { return encryption_removed_; }
  // Why a send was refused and the link ended, because it would have put
  // bytes in the clear that the link's pre-login required encrypted; empty
  // when none was.
  const std::string& refused() const { return refused_; }
  // A receive was refused, and the link ended, past `most_bytes`.
  bool too_large() const { return too_large_; }

  // For the platform's socket calls.
  struct Watched {
    int fd = -1;
    std::string sent, received;
    int asked = -1;
    bool done = false;
  };
  WireClock::time_point deadline() const { return deadline_; }
  bool watching() const { return watch_ == Watch::kPrelogin; }
  Watched& watched() { return watched_; }
  void set_cut() { cut_ = true; }
  void set_encryption_removed() { encryption_removed_ = true; }
  void set_refused(std::string why) { refused_ = std::move(why); }
  // Counts `n` bytes received; false, and too_large(), once past the limit.
  bool Received(uint64_t n) {
    received_ += n;
    if (most_bytes_ == 0 || received_ <= most_bytes_) return true;
    too_large_ = true;
    return false;
  }

 private:
  WireClock::time_point deadline_;
  Watch watch_;
  Watched watched_;
  bool cut_ = false;
  bool encryption_removed_ = false;
  std::string refused_;
  uint64_t most_bytes_ = 0;
  uint64_t received_ = 0;
  bool too_large_ = false;
  WireBound* outer_ = nullptr;
};

// Why the driver's socket calls escape the agent's bound; empty when they
// do not, or where the platform's drivers are bounded otherwise.
std::string WireBoundMissing();

#endif  // DATABASE_WIRE_BOUND_H_
