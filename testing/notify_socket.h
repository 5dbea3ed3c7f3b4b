// A notification socket of a test's own, as a service manager has: a child
// started with NOTIFY_SOCKET naming it tells it its state.
#ifndef TESTING_NOTIFY_SOCKET_H_
#define TESTING_NOTIFY_SOCKET_H_

#include <chrono>
#include <string>
#include <vector>

class NotifySocket {
 public:
  // Bound at `path`, which ok() tells.
  explicit NotifySocket(const std::string& path);
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  bool ok() const { return bound_; }
  // Messages until one starts with `until`, or `timeout` passes.
  std::vector<std::string> ReadUntil(const std::string& until, std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  bool bound_ = false;
};

#endif  // TESTING_NOTIFY_SOCKET_H_
