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
#include <string>
#include <utility>

using WireClock = std::chrono::steady_clock;

// Bounds the socket calls of this thread at `deadline` while it lives; one
// made inside another bounds until it ends, then the outer one again.
class WireBound {
 public:
  enum class Watch { kNothing, kPrelogin };
  explicit WireBound(WireClock::time_point deadline, Watch watch = Watch::kNothing);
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

 private:
  WireClock::time_point deadline_;
  Watch watch_;
  Watched watched_;
  bool cut_ = false;
  bool encryption_removed_ = false;
  std::string refused_;
  WireBound* outer_ = nullptr;
};

// Why the driver's socket calls escape the agent's bound; empty when they
// do not, or where the platform's drivers are bounded otherwise.
std::string WireBoundMissing();

#endif  // DATABASE_WIRE_BOUND_H_
