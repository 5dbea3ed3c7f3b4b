#include "testing/endless_rows_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "testing/loopback_posix.h"

namespace {

// TDS packet types and the header's end-of-message bit.
constexpr unsigned char kTabularResult = 0x04;
constexpr unsigned char kAttention = 0x06;
constexpr unsigned char kPreLogin = 0x12;
constexpr unsigned char kEndOfMessage = 0x01;
constexpr size_t kPacketSize = 4096;  // what FreeTDS asks for

unsigned Byte(const std::string& s, size_t i) {
  return static_cast<unsigned char>(s[i]);
}

std::string Packet(unsigned char type, unsigned char status, const std::string& payload,
                   unsigned char number) {
  const size_t length = payload.size() + 8;
  std::string packet = {static_cast<char>(type),
                        static_cast<char>(status),
                        static_cast<char>(length >> 8),
                        static_cast<char>(length & 0xFF),
                        0,
                        0,
                        static_cast<char>(number),
                        0};
  return packet + payload;
}

// The value of the ENCRYPTION option (token 1) of a pre-login packet; -1 when none.
int EncryptionOption(const std::string& packet) {
  for (size_t at = 8; at + 5 <= packet.size() && Byte(packet, at) != 0xFF; at += 5) {
    if (Byte(packet, at) != 1) continue;
    const size_t offset = 8 + (Byte(packet, at + 1) << 8 | Byte(packet, at + 2));
    return offset < packet.size() ? static_cast<int>(Byte(packet, offset)) : -1;
  }
  return -1;
}

// The length of the COLMETADATA token at the start of `payload` (TDS 7.3),
// and its column count; 0 when it is none or holds a type not known here.
size_t ColumnDescription(const std::string& p, size_t* columns) {
  if (p.size() < 3 || Byte(p, 0) != 0x81) return 0;
  const size_t count = Byte(p, 1) | Byte(p, 2) << 8;
  size_t at = 3;
  const auto u16 = [&](size_t i) {
    return i + 1 < p.size() ? Byte(p, i) | Byte(p, i + 1) << 8 : 0;
  };
  const auto skip_table_name = [&] {
    const size_t parts = at < p.size() ? Byte(p, at++) : 0;
    for (size_t i = 0; i < parts; ++i) at += 2 + 2 * u16(at);
  };
  for (size_t c = 0; c < count && count != 0xFFFF; ++c) {
    at += 6;  // user type, flags
    if (at >= p.size()) return 0;
    const unsigned type = Byte(p, at++);
    switch (type) {
      case 0x1F:
      case 0x30:
      case 0x32:
      case 0x34:
      case 0x38:
      case 0x3A:
      case 0x3B:
      case 0x3C:
      case 0x3D:
      case 0x3E:
      case 0x7A:
      case 0x7F:
      case 0x28:
        break;  // fixed length, or a date
      case 0x24:
      case 0x26:
      case 0x68:
      case 0x6D:
      case 0x6E:
      case 0x6F:
      case 0x29:
      case 0x2A:
      case 0x2B:
        at += 1;  // a length or a scale
        break;
      case 0x37:
      case 0x3F:
      case 0x6A:
      case 0x6C:
        at += 3;  // length, precision, scale
        break;
      case 0xA5:
      case 0xAD:
        at += 2;
        break;
      case 0xA7:
      case 0xAF:
      case 0xE7:
      case 0xEF:
        at += 2 + 5;  // length, collation
        break;
      case 0x22:
        at += 4;
        skip_table_name();
        break;
      case 0x23:
      case 0x63:
        at += 4 + 5;
        skip_table_name();
        break;
      default:
        return 0;
    }
    if (at >= p.size()) return 0;
    at += 1 + 2 * Byte(p, at);  // the column's name
  }
  if (at > p.size()) return 0;
  *columns = count == 0xFFFF ? 0 : count;
  return at;
}

// A row of `columns` nulls, in the token TDS 7.3 has for rows of many nulls.
std::string NullRow(size_t columns) {
  std::string row(1 + (columns + 7) / 8, '\0');
  row[0] = static_cast<char>(0xD2);
  for (size_t c = 0; c < columns; ++c) row[1 + c / 8] |= static_cast<char>(1 << (c % 8));
  return row;
}

// The DONE token that answers a client's cancel.
std::string CancelAcknowledged() {
  std::string done(13, '\0');
  done[0] = static_cast<char>(0xFD);
  done[1] = 0x20;  // DONE_ATTN
  return done;
}

}  // namespace

struct EndlessRowsServer::Tls {
  SSL_CTX* as_server = nullptr;  // towards the client
  SSL_CTX* as_client = nullptr;  // towards the server
  ~Tls() {
    SSL_CTX_free(as_server);
    SSL_CTX_free(as_client);
  }
  // A key and a self-signed certificate for localhost, made now.
  bool Make() {
    as_server = SSL_CTX_new(TLS_server_method());
    as_client = SSL_CTX_new(TLS_client_method());
    if (!as_server || !as_client) return false;
    // TDS carries the handshake inside its own packets; TLS 1.3's messages
    // after the handshake would not fit that, and SQL Server's TDS 7 speaks 1.2.
    SSL_CTX_set_max_proto_version(as_server, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(as_client, TLS1_2_VERSION);
    SSL_CTX_set_options(as_server, SSL_OP_NO_TICKET);
    SSL_CTX_set_verify(as_client, SSL_VERIFY_NONE, nullptr);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    bool made = key && certificate;
    if (made) {
      X509_set_version(certificate, 2);
      ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
      X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
      X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
      X509_set_pubkey(certificate, key);
      X509_NAME* name = X509_get_subject_name(certificate);
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
      X509_set_issuer_name(certificate, name);
      made = X509_sign(certificate, key, EVP_sha256()) > 0 &&
             SSL_CTX_use_certificate(as_server, certificate) == 1 &&
             SSL_CTX_use_PrivateKey(as_server, key) == 1;
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
  }
};

namespace {

// One end of a relayed connection: its socket and, once TLS is up, its
// session; reads and writes what TDS says in the clear.
class End {
 public:
  End(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
  ~End() {
    if (ssl_) SSL_free(ssl_);
    close(fd_);
  }
  int fd() const { return fd_; }

  // Writes all of `data` to the socket; false when the peer is gone or the test ends.
  bool SendRaw(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (stop_) return false;
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads what the socket has, waiting for some; false when it is closed.
  bool ReceiveRaw(std::string* into) {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (stop_) return false;
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[16384];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      into->append(buffer, static_cast<size_t>(n));
      return true;
    }
  }
  // One whole TDS packet as it crosses the socket, TLS aside.
  bool ReceiveRawPacket(std::string* packet) {
    while (raw_.size() < 8 || raw_.size() < (Byte(raw_, 2) << 8 | Byte(raw_, 3)))
      if (!ReceiveRaw(&raw_)) return false;
    const size_t length = Byte(raw_, 2) << 8 | Byte(raw_, 3);
    *packet = raw_.substr(0, length);
    raw_.erase(0, length);
    return true;
  }

  // Runs this end's TLS handshake, its messages inside pre-login packets.
  bool Handshake(SSL_CTX* context, bool as_server) {
    ssl_ = SSL_new(context);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, in_, out_);
    if (as_server)
      SSL_set_accept_state(ssl_);
    else
      SSL_set_connect_state(ssl_);
    unsigned char number = 1;
    for (;;) {
      const int done = SSL_do_handshake(ssl_);
      const std::string pending = Pending();
      if (!pending.empty() && !SendRaw(Packet(kPreLogin, kEndOfMessage, pending, number++)))
        return false;
      if (done == 1) return true;
      if (SSL_get_error(ssl_, done) != SSL_ERROR_WANT_READ) return false;
      std::string packet;
      if (!ReceiveRawPacket(&packet)) return false;
      BIO_write(in_, packet.data() + 8, static_cast<int>(packet.size() - 8));
    }
  }

  // Sends `data` in the clear or through TLS.
  bool Send(const std::string& data) {
    if (!ssl_) return SendRaw(data);
    if (!data.empty() && SSL_write(ssl_, data.data(), static_cast<int>(data.size())) <= 0)
      return false;
    return SendRaw(Pending());
  }
  // The next whole TDS packet this end sent, waiting for it.
  bool ReceivePacket(std::string* packet) {
    while (clear_.size() < 8 || clear_.size() < (Byte(clear_, 2) << 8 | Byte(clear_, 3))) {
      std::string raw;
      if (!raw_.empty()) {
        raw.swap(raw_);
      } else if (!ReceiveRaw(&raw)) {
        return false;
      }
      if (!ssl_) {
        clear_ += raw;
        continue;
      }
      BIO_write(in_, raw.data(), static_cast<int>(raw.size()));
      char buffer[16384];
      for (int n; (n = SSL_read(ssl_, buffer, sizeof buffer)) > 0;)
        clear_.append(buffer, static_cast<size_t>(n));
    }
    const size_t length = Byte(clear_, 2) << 8 | Byte(clear_, 3);
    *packet = clear_.substr(0, length);
    clear_.erase(0, length);
    return true;
  }
  // Whether a packet can be taken without waiting for the socket.
  bool Readable() {
    pollfd p{fd_, POLLIN, 0};
    return clear_.size() >= 8 || !raw_.empty() || poll(&p, 1, 0) > 0;
  }

 private:
  std::string Pending() {
    std::string out;
    char buffer[16384];
    for (int n; (n = BIO_read(out_, buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<size_t>(n));
    return out;
  }

  int fd_;
  const std::atomic<bool>& stop_;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;   // owned by ssl_
  BIO* out_ = nullptr;  // owned by ssl_
  std::string raw_;     // bytes read past a packet before TLS began
  std::string clear_;   // what the end said, not yet taken as packets
};

}  // namespace

EndlessRowsServer::EndlessRowsServer(int target_port, std::string trigger)
    : target_port_(target_port), tls_(std::make_unique<Tls>()) {
  for (char c : trigger) trigger_ += std::string{c, '\0'};
  if (!tls_->Make()) {
    error_ = "cannot make a TLS certificate";
    return;
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error_ = "cannot listen on the loopback address";
    return;
  }
  port_ = ntohs(address.sin_port);
  accept_thread_ = std::thread([this] { Accept(); });
}

EndlessRowsServer::~EndlessRowsServer() {
  stop_ = true;
  if (accept_thread_.joinable()) accept_thread_.join();
  for (std::thread& t : threads_) t.join();
  if (listen_fd_ >= 0) close(listen_fd_);
}

std::string EndlessRowsServer::failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void EndlessRowsServer::Accept() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const int client = accept(listen_fd_, nullptr, nullptr);
    if (client >= 0) threads_.emplace_back([this, client] { Serve(client); });
  }
}

void EndlessRowsServer::Serve(int client_fd) {
  End client(client_fd, stop_);
  End server(socket(AF_INET, SOCK_STREAM, 0), stop_);
  const auto fail = [&](const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = why;
  };
  sockaddr_in target = Loopback(target_port_);
  if (connect(server.fd(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
    return fail("cannot reach the server");
  std::string ask, answer;
  if (!client.ReceiveRawPacket(&ask) || !server.SendRaw(ask) || !server.ReceiveRawPacket(&answer) ||
      !client.SendRaw(answer))
    return fail("no pre-login");
  const int encryption = EncryptionOption(answer);
  if (encryption == 0) return fail("the server encrypts the login alone, which is not relayed");
  if (encryption != 2) {
    // The server's end first: the client waits meanwhile for its answer.
    if (!server.Handshake(tls_->as_client, false)) return fail("no TLS with the server");
    if (!client.Handshake(tls_->as_server, true)) return fail("no TLS with the client");
  }
  std::string message;  // the client's statement, packet after packet
  bool triggered = false;
  while (!stop_) {
    pollfd fds[2] = {{client.fd(), POLLIN, 0}, {server.fd(), POLLIN, 0}};
    if (!client.Readable() && !server.Readable() && poll(fds, 2, 100) <= 0) continue;
    std::string packet;
    if (client.Readable()) {
      if (!client.ReceivePacket(&packet) || !server.Send(packet)) return;
      message += packet.substr(8);
      if (Byte(packet, 1) & kEndOfMessage) {
        triggered = message.find(trigger_) != std::string::npos;
        message.clear();
      }
      continue;
    }
    if (!server.ReceivePacket(&packet)) return;
    if (!triggered) {
      if (!client.Send(packet)) return;
      continue;
    }
    // The statement's answer: its column description, then rows without end.
    std::string reply = packet.substr(8);
    while (!(Byte(packet, 1) & kEndOfMessage)) {
      if (!server.ReceivePacket(&packet)) return;
      reply += packet.substr(8);
    }
    triggered = false;
    size_t columns = 0;
    const size_t described = ColumnDescription(reply, &columns);
    if (described == 0 || columns == 0) {
      fail("the answer begins with no column description this server knows");
      if (!client.Send(Packet(kTabularResult, kEndOfMessage, reply, 1))) return;
      continue;
    }
    const std::string row = NullRow(columns);
    std::string rows = reply.substr(0, described);
    unsigned char number = 1;
    for (;;) {
      while (rows.size() + row.size() <= kPacketSize - 8) rows += row;
      rows_sent_ += (rows.size() - (number == 1 ? described : 0)) / row.size();
      if (!client.Send(Packet(kTabularResult, 0, rows, number++))) return;
      rows.clear();
      if (!client.Readable()) continue;
      if (!client.ReceivePacket(&packet)) return;
      if (Byte(packet, 0) != kAttention) return fail("the client spoke in the middle of rows");
      ++cancels_;
      if (!client.Send(Packet(kTabularResult, kEndOfMessage, CancelAcknowledged(), number))) return;
      break;
    }
  }
}
