// A loopback TCP proxy to a server that forwards both ways until told to go
// silent: the connections it holds then stay open and carry nothing more, as
// when the server loses power or a NAT forgets the flow. Connections made
// afterwards are forwarded again. It keeps what clients sent, for tests that
// look at what crossed the wire, and counts what the server sent, for
// benchmarks.
#ifndef TESTING_SILENT_PROXY_H_
#define TESTING_SILENT_PROXY_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SilentProxy {
 public:
  explicit SilentProxy(int target_port);  // listens on a free loopback port
  ~SilentProxy();
  SilentProxy(const SilentProxy&) = delete;
  SilentProxy& operator=(const SilentProxy&) = delete;

  int port() const { return port_; }
  // From now on the connections open now forward nothing.
  void Silence();
  // Ends every connection open now, both ways, as when the link breaks.
  // Connections made afterwards are forwarded again.
  void Cut();
  // From now on ends each new connection at once, unforwarded, as when this
  // client can no longer reach the server.
  void RefuseNew() { refuse_ = true; }
  // From now on forwards new connections again, as when the link is back.
  void AcceptNew() { refuse_ = false; }
  // From now on ends each connection, both ways and unforwarded, as soon as
  // its client sends `text` (ASCII, as such or in UTF-16LE as TDS sends a
  // statement), as when the link breaks under a given statement; empty:
  // never.
  void CutWhenSent(const std::string& text);
  // Every byte the clients have sent so far, connection after connection.
  std::string ClientBytes();
  // How many bytes the server has sent to clients so far, all connections
  // together; counted before they are passed on, so a client that has
  // received an answer finds it counted.
  uint64_t ServerBytesSent() const { return server_bytes_; }
  // From now on, as a man in the middle would, tells each new client that
  // the server cannot encrypt: the ENCRYPTION option of the server's TDS
  // pre-login answer becomes "not supported".
  void RemoveEncryptionOffer() { downgrade_ = true; }
  // From now on, as a man in the middle would, turns encryption off both
  // ways in each new connection's pre-login: the client's ENCRYPTION option
  // and the server's answer become OFF, which is "encrypt the login only".
  void TurnEncryptionOff() { encryption_off_ = true; }
  // From now on, as a man in the middle would, turns the client's ENCRYPTION
  // option OFF and answers with two ENCRYPTION options: ON first (or,
  // `empty_first`, one without a value), OFF last, which a driver that keeps
  // the last reads as "encrypt the login only".
  void AnswerEncryptionTwice(bool empty_first) { encryption_twice_ = empty_first ? 1 : 0; }
  // From now on the connections open now pass the server's bytes on one at
  // a time, `gap` apart, as a server that trickles its answers.
  void Trickle(std::chrono::milliseconds gap);
  // Each new connection trickles so from the answer to its `request`-th
  // message after the pre-login (the login is the first); 0: from the server's
  // pre-login answer on.
  void TrickleNew(int request, std::chrono::milliseconds gap);
  // Each new connection holds each piece of the server's answers back for
  // `delay` from the answer to its `request`-th message on, as a slow server
  // that answers every statement late, but whole.
  void DelayNew(int request, std::chrono::milliseconds delay);

 private:
  using Clock = std::chrono::steady_clock;
  struct Link {
    int client = -1, server = -1;
    bool silent = false;
    bool answered = false;  // the server has sent its first bytes
    std::string sent;       // by this client, while a cut is asked for
    bool asked = false;     // the client has sent its first bytes
    int requests = 0;       // messages the client sent after its pre-login
    int trickle_from = -1;  // the request from whose answer on the server's bytes trickle
    std::chrono::milliseconds gap{0};
    std::string held;        // the server's bytes not yet passed on
    Clock::time_point next;  // when the next held byte goes
    int delay_from = -1;     // the request from whose answer on the server's bytes wait
    std::chrono::milliseconds delay{0};
    std::vector<std::pair<Clock::time_point, std::string>> delayed;  // each with when it goes
  };
  void Run();
  // Passes on the held byte that is due on each trickling link.
  void PassHeldBytes(std::vector<size_t>* closed);

  int target_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> downgrade_{false};
  std::atomic<bool> refuse_{false};
  std::atomic<bool> encryption_off_{false};
  std::atomic<int> encryption_twice_{-1};  // -1: no; 0: ON first; 1: an empty one first
  int trickle_from_ = -1;                  // for new connections
  std::chrono::milliseconds trickle_gap_{0};
  int delay_from_ = -1;  // for new connections
  std::chrono::milliseconds delay_{0};
  std::atomic<uint64_t> server_bytes_{0};
  std::mutex mutex_;
  std::vector<Link> links_;
  std::string client_bytes_;
  std::string cut_when_sent_[2];  // as given, and in UTF-16LE
  std::thread thread_;
};

#endif  // TESTING_SILENT_PROXY_H_
