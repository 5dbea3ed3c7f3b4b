#include "testing/silent_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/loopback_posix.h"

namespace {

// Writes all of `data`; false when the peer is gone.
bool WriteAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

// Sets the ENCRYPTION option (token 1) of a TDS pre-login packet of `type`
// (0x12 the client's, 4 the server's answer), which follows the 8-byte packet
// header as 5-byte entries (token, offset, length, both big-endian and
// counted from the end of the header) ended by 0xFF, to `value`.
void SetEncryptionOption(char* packet, ssize_t size, unsigned char type, char value) {
  const auto byte = [&](ssize_t i) { return static_cast<unsigned char>(packet[i]); };
  if (size < 8 || byte(0) != type) return;
  for (ssize_t at = 8; at + 5 <= size && byte(at) != 0xFF; at += 5) {
    if (byte(at) != 1) continue;
    const ssize_t offset = 8 + (byte(at + 1) << 8 | byte(at + 2));
    if (offset < size) packet[offset] = value;
    return;
  }
}

// The server's whole pre-login answer `packet` with its ENCRYPTION option
// given twice: first ON (or, `empty_first`, with no value at all), then OFF
// last, as a man in the middle would to a driver that keeps the last.
// Unchanged when the buffer is not one whole answer.
std::string EncryptionTwice(const char* packet, ssize_t size, bool empty_first) {
  const auto byte = [&](ssize_t i) { return static_cast<unsigned char>(packet[i]); };
  std::string out(packet, static_cast<size_t>(size));
  if (size < 9 || byte(0) != 4 || (byte(2) << 8 | byte(3)) != size) return out;
  ssize_t end = 8;
  while (end + 5 <= size && byte(end) != 0xFF) end += 5;
  if (end >= size) return out;
  // Offsets count from the end of the header. The table grows by one entry,
  // so every offset moves 5 on; the two values go after the old data.
  const size_t table = static_cast<size_t>(end - 8) + 5 + 1;
  const size_t values = table + static_cast<size_t>(size - end - 1);
  const auto entry = [](size_t offset, size_t length) {
    return std::string{1, static_cast<char>(offset >> 8), static_cast<char>(offset & 0xFF), 0,
                       static_cast<char>(length)};
  };
  std::string entries;
  for (ssize_t at = 8; at < end; at += 5) {
    if (byte(at) == 1) {
      entries += entry(values, empty_first ? 0 : 1) + entry(values + 1, 1);
      continue;
    }
    std::string moved(packet + at, 5);
    const size_t offset = (byte(at + 1) << 8 | byte(at + 2)) + 5;
    moved[1] = static_cast<char>(offset >> 8);
    moved[2] = static_cast<char>(offset & 0xFF);
    entries += moved;
  }
  if (entries.size() != table - 1) return out;  // it held no ENCRYPTION option
  const std::string payload = entries + '\xFF' +
                              std::string(packet + end + 1, static_cast<size_t>(size - end - 1)) +
                              std::string{1, 0};  // ON, then OFF
  out.resize(8);
  out[2] = static_cast<char>((payload.size() + 8) >> 8);
  out[3] = static_cast<char>((payload.size() + 8) & 0xFF);
  return out + payload;
}

const unsigned char kPrelogin = 0x12, kAnswer = 4;
const char kEncryptOff = 0, kEncryptNotSupported = 2;

}  // namespace

SilentProxy::SilentProxy(int target_port) : target_port_(target_port) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listen_fd_, 16);
  socklen_t length = sizeof address;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

SilentProxy::~SilentProxy() {
  stop_ = true;
  thread_.join();
  close(listen_fd_);
  for (const Link& link : links_) {
    close(link.client);
    close(link.server);
  }
}

void SilentProxy::Silence() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Link& link : links_) link.silent = true;
  }
  // Let a forward already under way finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void SilentProxy::Cut() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The forwarding loop sees both ends hang up and closes them.
  for (Link& link : links_) {
    shutdown(link.client, SHUT_RDWR);
    shutdown(link.server, SHUT_RDWR);
  }
}

void SilentProxy::CutWhenSent(const std::string& text) {
  std::string utf16;
  for (char c : text) utf16 += std::string{c, '\0'};
  std::lock_guard<std::mutex> lock(mutex_);
  cut_when_sent_[0] = text;
  cut_when_sent_[1] = text.empty() ? "" : utf16;
}

void SilentProxy::Trickle(std::chrono::milliseconds gap) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Link& link : links_) {
    link.trickle_from = 0;
    link.gap = gap;
  }
}

void SilentProxy::TrickleNew(int request, std::chrono::milliseconds gap) {
  std::lock_guard<std::mutex> lock(mutex_);
  trickle_from_ = request;
  trickle_gap_ = gap;
}

void SilentProxy::DelayNew(int request, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  delay_from_ = request;
  delay_ = delay;
}

void SilentProxy::PassHeldBytes(std::vector<size_t>* closed) {
  const Clock::time_point now = Clock::now();
  for (size_t i = 0; i < links_.size(); ++i) {
    Link& link = links_[i];
    size_t due = 0;
    while (due < link.delayed.size() && link.delayed[due].first <= now && !link.silent) {
      const std::string& bytes = link.delayed[due++].second;
      if (!WriteAll(link.client, bytes.data(), static_cast<ssize_t>(bytes.size()))) {
        closed->push_back(i);
        break;
      }
    }
    link.delayed.erase(link.delayed.begin(), link.delayed.begin() + static_cast<long>(due));
    if (link.held.empty() || link.silent || now < link.next) continue;
    if (!WriteAll(link.client, link.held.data(), 1)) closed->push_back(i);
    link.held.erase(0, 1);
    link.next = now + link.gap;
  }
}

std::string SilentProxy::ClientBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return client_bytes_;
}

void SilentProxy::Run() {
  while (!stop_) {
    std::vector<pollfd> fds = {{listen_fd_, POLLIN, 0}};
    std::vector<size_t> owners = {0};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < links_.size(); ++i) {
        if (links_[i].silent) continue;
        fds.push_back({links_[i].client, POLLIN, 0});
        owners.push_back(i);
        fds.push_back({links_[i].server, POLLIN, 0});
        owners.push_back(i);
      }
    }
    const int ready = poll(fds.data(), fds.size(), 50);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<size_t> closed;
    PassHeldBytes(&closed);
    if (ready <= 0) fds.resize(1);
    for (size_t f = 1; f < fds.size(); ++f) {
      if (!(fds[f].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Link& link = links_[owners[f]];
      if (link.silent) continue;
      const int from = fds[f].fd;
      const int to = from == link.client ? link.server : link.client;
      char buffer[16384];
      const ssize_t n = recv(from, buffer, sizeof buffer, 0);
      if (n > 0 && from == link.client) client_bytes_.append(buffer, static_cast<size_t>(n));
      if (n > 0 && from == link.client && !cut_when_sent_[0].empty()) {
        link.sent.append(buffer, static_cast<size_t>(n));
        if (link.sent.find(cut_when_sent_[0]) != std::string::npos ||
            link.sent.find(cut_when_sent_[1]) != std::string::npos) {
          closed.push_back(owners[f]);
          continue;
        }
      }
      if (n > 0 && from == link.server) server_bytes_ += static_cast<uint64_t>(n);
      if (n > 0 && from == link.client) {
        if (!link.asked && (encryption_off_ || encryption_twice_ >= 0))
          SetEncryptionOption(buffer, n, kPrelogin, kEncryptOff);
        link.asked = true;
        if (static_cast<unsigned char>(buffer[0]) != kPrelogin) ++link.requests;
      }
      if (n > 0 && from == link.server && !link.answered) {
        link.answered = true;
        if (downgrade_) SetEncryptionOption(buffer, n, kAnswer, kEncryptNotSupported);
        if (encryption_off_) SetEncryptionOption(buffer, n, kAnswer, kEncryptOff);
        if (encryption_twice_ >= 0) {
          const std::string twice = EncryptionTwice(buffer, n, encryption_twice_ == 1);
          if (!WriteAll(to, twice.data(), static_cast<ssize_t>(twice.size())))
            closed.push_back(owners[f]);
          continue;
        }
      }
      if (n > 0 && from == link.server && link.delay_from >= 0 &&
          link.requests >= link.delay_from) {
        link.delayed.emplace_back(Clock::now() + link.delay,
                                  std::string(buffer, static_cast<size_t>(n)));
        continue;
      }
      if (n > 0 && from == link.server && link.trickle_from >= 0 &&
          link.requests >= link.trickle_from) {
        link.held.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n <= 0 || !WriteAll(to, buffer, n)) closed.push_back(owners[f]);
    }
    for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
      if (*it >= links_.size() || links_[*it].client < 0) continue;
      close(links_[*it].client);
      close(links_[*it].server);
      links_[*it].client = links_[*it].server = -1;
    }
    for (size_t i = links_.size(); i-- > 0;)
      if (links_[i].client < 0) links_.erase(links_.begin() + static_cast<long>(i));
    if (fds[0].revents & POLLIN) {
      const int client = accept(listen_fd_, nullptr, nullptr);
      if (client < 0) continue;
      if (refuse_) {
        close(client);
        continue;
      }
      const int server = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in target = Loopback(target_port_);
      if (connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close(client);
        close(server);
        continue;
      }
      Link link;
      link.client = client;
      link.server = server;
      link.silent = false;
      link.trickle_from = trickle_from_;
      link.gap = trickle_gap_;
      link.delay_from = delay_from_;
      link.delay = delay_;
      links_.push_back(link);
    }
  }
}
