// A server that sends rows without end: a loopback TDS proxy in front of a
// SQL Server-compatible server which, once a client's statement holds a
// chosen text, answers it with the server's own column description and then
// rows (every column null) until the client cancels the statement. It ends
// TLS on both sides, with a certificate of its own making that a client
// checking none accepts, so that it reads and speaks TDS in the clear; a
// server that offers no TLS is relayed as it is. It stops with the test.
#ifndef TESTING_ENDLESS_ROWS_SERVER_H_
#define TESTING_ENDLESS_ROWS_SERVER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class EndlessRowsServer {
 public:
  // Listens on a free loopback port and relays to `target_port` on loopback;
  // a statement whose text holds `trigger` gets rows without end.
  EndlessRowsServer(int target_port, std::string trigger);
  ~EndlessRowsServer();
  EndlessRowsServer(const EndlessRowsServer&) = delete;
  EndlessRowsServer& operator=(const EndlessRowsServer&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // Rows sent so far, all connections together.
  uint64_t rows_sent() const { return rows_sent_; }
  // Statements the client cancelled while their rows were coming.
  int cancels() const { return cancels_; }
  // Why the last connection ended early, when it did; for a test's message.
  std::string failure();

  struct Tls;  // the certificate and the two ends' settings

 private:
  void Accept();
  void Serve(int client);

  int target_port_;
  std::string trigger_;  // as UTF-16LE, the way TDS carries statements
  int listen_fd_ = -1;
  int port_ = 0;
  std::string error_;
  std::unique_ptr<Tls> tls_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> rows_sent_{0};
  std::atomic<int> cancels_{0};
  std::mutex mutex_;
  std::string failure_;
  std::vector<std::thread> threads_;
  std::thread accept_thread_;
};

#endif  // TESTING_ENDLESS_ROWS_SERVER_H_
