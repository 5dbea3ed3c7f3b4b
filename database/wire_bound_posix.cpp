// The agent's executable exports its own recv, send, poll and connect, so
// that the ODBC driver it loads (and the libraries the driver loads) binds
// to them before the C library's: the program comes first in the dynamic
// linker's global scope. Outside a WireBound they only pass the call on.
#undef _FORTIFY_SOURCE  // its inline recv and poll would clash with these
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "database/prelogin.h"
#include "database/sent_stream.h"
#include "database/wire_bound.h"

namespace {

thread_local WireBound* current = nullptr;

// The links a login opened, by socket, for as long as the socket is the
// one the login connected: what the client sent on each, so that no later
// call of any thread puts a byte in the clear there that its pre-login
// required encrypted.
struct Link {
  sockaddr_storage local{};  // tells the socket from a later one of the same number
  socklen_t local_size = 0;
  SentStream stream;
  bool ended = false;  // a send was refused: the link carries nothing more
};
std::mutex links_mutex;
std::unordered_map<int, Link>& Links() {
  static auto* links = new std::unordered_map<int, Link>;
  return *links;
}

// Whether a socket a login connects may carry TDS: a TCP stream to any port
// but DNS's. The resolver's own sockets, which a login's name lookup opens
// under the same bound, carry no TDS and are none of the links' business.
bool IsTdsCandidate(int fd, const sockaddr* address) {
  int type = 0;
  socklen_t size = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return false;
  if (address->sa_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port) != 53;
  if (address->sa_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port) != 53;
  return false;
}

bool SameSocket(int fd, const Link& link) {
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
         size == link.local_size && std::memcmp(&local, &link.local, size) == 0;
}

// The link of `fd`, or null; a stale entry (its socket closed, the number
// taken again) is dropped. Called with links_mutex held.
Link* LinkOf(int fd) {
  auto it = Links().find(fd);
  if (it == Links().end()) return nullptr;
  if (!SameSocket(fd, it->second)) {
    Links().erase(it);
    return nullptr;
  }
  return &it->second;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using RecvFn = ssize_t (*)(int, void*, size_t, int);
using SendFn = ssize_t (*)(int, const void*, size_t, int);
using PollFn = int (*)(pollfd*, nfds_t, int);
using ConnectFn = int (*)(int, const sockaddr*, socklen_t);

RecvFn RealRecv() {
  static const RecvFn f = Next<RecvFn>("recv");
  return f;
}
SendFn RealSend() {
  static const SendFn f = Next<SendFn>("send");
  return f;
}
PollFn RealPoll() {
  static const PollFn f = Next<PollFn>("poll");
  return f;
}
ConnectFn RealConnect() {
  static const ConnectFn f = Next<ConnectFn>("connect");
  return f;
}

// Milliseconds left before the bound's deadline, rounded up; 0 once passed.
int MillisecondsLeft(const WireBound& bound) {
  const auto left = bound.deadline() - WireClock::now();
  if (left <= WireClock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, 1 << 30));
}

int Fail(int error) {
  errno = error;
  return -1;
}

int Cut(WireBound& bound) {
  bound.set_cut();
  return Fail(ETIMEDOUT);
}

// Waits until `fd` is ready for `events` when the call would block, at most
// until the deadline; false (errno set) when it passed or the wait failed.
bool ReadyInTime(WireBound& bound, int fd, short events, int flags) {
  int left = MillisecondsLeft(bound);
  if (left == 0) return Cut(bound), false;
  const int status = fcntl(fd, F_GETFL);
  if ((flags & MSG_DONTWAIT) || (status >= 0 && (status & O_NONBLOCK))) return true;
  for (;;) {
    pollfd one = {fd, events, 0};
    const int n = RealPoll()(&one, 1, left);
    if (n > 0) return true;
    if (n == 0) return Cut(bound), false;
    if (errno != EINTR) return false;
    if ((left = MillisecondsLeft(bound)) == 0) return Cut(bound), false;
  }
}

bool Refused(WireBound& bound, int fd) {
  return bound.encryption_removed() && bound.watched().fd == fd;
}

// Keeps the first packet each way of the watched socket, and decides once
// the server's has come in whole; false when the answer is to be refused.
bool Watch(WireBound& bound, int fd, const void* data, ssize_t n, bool from_server) {
  WireBound::Watched& w = bound.watched();
  if (!bound.watching() || w.fd != fd || w.done || n <= 0) return true;
  std::string& bytes = from_server ? w.received : w.sent;
  bytes.append(static_cast<const char*>(data), static_cast<size_t>(n));
  const unsigned char type = from_server ? prelogin::kAnswer : prelogin::kRequest;
  // Another protocol, or TLS from the first byte: nothing to read.
  if (static_cast<unsigned char>(bytes[0]) != type) {
    w.done = true;
    return true;
  }
  const size_t length = prelogin::PacketLength(bytes);
  if (length == 0 || bytes.size() < length) return true;
  if (!from_server) {
    w.asked = prelogin::EncryptionOption(bytes, type);
    return true;
  }
  w.done = true;
  if (!prelogin::EncryptionRemoved(w.asked, prelogin::EncryptionOption(bytes, type))) return true;
  bound.set_encryption_removed();
  return false;
}

}  // namespace

WireBound::WireBound(WireClock::time_point deadline, Watch watch)
    : deadline_(deadline), watch_(watch), outer_(current) {
  current = this;
}

WireBound::WireBound(WireClock::time_point deadline, uint64_t most_bytes)
    : deadline_(deadline), watch_(Watch::kNothing), most_bytes_(most_bytes), outer_(current) {
  current = this;
}

WireBound::~WireBound() {
  current = outer_;
}

extern "C" {

ssize_t recv(int fd, void* buffer, size_t size, int flags) {
  WireBound* bound = current;
  {
    std::lock_guard<std::mutex> lock(links_mutex);
    if (const Link* link = LinkOf(fd); link && link->ended) return Fail(ECONNRESET);
  }
  if (!bound) return RealRecv()(fd, buffer, size, flags);
  if (Refused(*bound, fd)) return Fail(ECONNRESET);
  if (!ReadyInTime(*bound, fd, POLLIN, flags)) return -1;
  if (bound->too_large()) return Fail(ECONNRESET);
  const ssize_t n = RealRecv()(fd, buffer, size, flags);
  if (!(flags & MSG_PEEK) && !Watch(*bound, fd, buffer, n, true)) return Fail(ECONNRESET);
  if (n > 0 && !(flags & MSG_PEEK) && !bound->Received(static_cast<uint64_t>(n))) {
    // Nothing more is read on this link: the driver's buffer stops here.
    std::lock_guard<std::mutex> lock(links_mutex);
    if (Link* link = LinkOf(fd)) link->ended = true;
    return Fail(ECONNRESET);
  }
  return n;
}

ssize_t send(int fd, const void* data, size_t size, int flags) {
  WireBound* bound = current;
  const char* bytes = static_cast<const char*>(data);
  bool followed = false;
  {
    std::lock_guard<std::mutex> lock(links_mutex);
    if (Link* link = LinkOf(fd)) {
      std::string why;
      if (link->ended) return Fail(ECONNRESET);
      if (!link->stream.Allows(bytes, size, &why)) {
        link->ended = true;
        if (bound) bound->set_refused(why);
        return Fail(ECONNRESET);
      }
      followed = true;
    }
  }
  ssize_t n;
  if (!bound) {
    n = RealSend()(fd, data, size, flags);
  } else {
    if (Refused(*bound, fd)) return Fail(ECONNRESET);
    if (!ReadyInTime(*bound, fd, POLLOUT, flags)) return -1;
    n = RealSend()(fd, data, size, flags);
    Watch(*bound, fd, data, n, false);
  }
  if (followed && n > 0) {
    const int error = errno;
    std::lock_guard<std::mutex> lock(links_mutex);
    if (Link* link = LinkOf(fd)) link->stream.Sent(bytes, static_cast<size_t>(n));
    errno = error;
  }
  return n;
}

int poll(pollfd* fds, nfds_t count, int timeout) {
  WireBound* bound = current;
  if (!bound) return RealPoll()(fds, count, timeout);
  const int left = MillisecondsLeft(*bound);
  if (left == 0) return Cut(*bound);
  const bool clipped = timeout < 0 || timeout > left;
  const int n = RealPoll()(fds, count, clipped ? left : timeout);
  if (n == 0 && clipped) return Cut(*bound);
  return n;
}

int connect(int fd, const sockaddr* address, socklen_t length) {
  WireBound* bound = current;
  if (!bound) {
    {
      std::lock_guard<std::mutex> lock(links_mutex);
      Links().erase(fd);
    }
    return RealConnect()(fd, address, length);
  }
  if (MillisecondsLeft(*bound) == 0) return Cut(*bound);
  if (bound->watching() && IsTdsCandidate(fd, address)) {
    bound->watched() = WireBound::Watched();
    bound->watched().fd = fd;
  }
  const int result = RealConnect()(fd, address, length);
  if (result == 0 || errno == EINPROGRESS) {
    const int error = errno;
    std::lock_guard<std::mutex> lock(links_mutex);
    if (bound->watching() && IsTdsCandidate(fd, address)) {
      Link link;
      link.local_size = sizeof link.local;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&link.local), &link.local_size) == 0)
        Links()[fd] = link;
    } else {
      Links().erase(fd);
    }
    errno = error;
  }
  return result;
}

}  // extern "C"

std::string WireBoundMissing() {
  // The lookup the driver's own calls go through.
  const struct {
    const char* name;
    void* ours;
  } calls[] = {{"recv", reinterpret_cast<void*>(&recv)},
               {"send", reinterpret_cast<void*>(&send)},
               {"poll", reinterpret_cast<void*>(&poll)},
               {"connect", reinterpret_cast<void*>(&connect)}};
  for (const auto& call : calls)
    if (dlsym(RTLD_DEFAULT, call.name) != call.ours)
      return std::string("the program does not export its ") + call.name +
             ", so the ODBC driver's network calls are bounded by the driver's own time-outs "
             "only, and its pre-login answer is not checked";
  return "";
}
