// Connection's state, shared with the statement code of this room only.
#ifndef DATABASE_CONNECTION_IMPL_H_
#define DATABASE_CONNECTION_IMPL_H_

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/connection.h"
#include "database/odbc.h"
#include "database/wire_bound.h"

struct Connection::Impl {
  odbc::Handle env{SQL_HANDLE_ENV};
  odbc::Handle dbc{SQL_HANDLE_DBC};
  bool open = false;
  Dialect dialect = Dialect::kOther;
  std::string dbms_name;
  std::string dbms_version;
  std::function<void(const std::string&)> observer;
  std::function<void()> alive;
  std::string quote = "\"";
  StatementBounds bounds;
  uint64_t statements_sent = 0;
  uint64_t rows_fetched = 0;
  std::map<std::string, std::vector<std::string>> primary_keys;
  std::map<std::string, bool> allows_null;  // by "table.column"

  // How long past a statement's bound the agent still waits: the driver's
  // own time-out fires at the bound and cancels, which a server answers in
  // this time; cutting the link at the same moment would race that cancel.
  std::chrono::milliseconds CancelGrace() const {
    return std::max(std::chrono::milliseconds(2000),
                    std::chrono::milliseconds(bounds.statement_timeout_seconds * 250));
  }
  // When a statement sent now must have ended; never, without a bound.
  WireClock::time_point StatementDeadline() const {
    return bounds.statement_timeout_seconds > 0
               ? WireClock::now() + std::chrono::seconds(bounds.statement_timeout_seconds) +
                     CancelGrace()
               : WireClock::time_point::max();
  }
  // What a call that `bound` cut short failed with: the link is closed, as
  // after a lost link, and the bound said.
  Status PastBound(const std::string& operation) const {
    return Status::Database(operation, "HYT00",
                            "the server gave no complete answer within " +
                                std::to_string(bounds.statement_timeout_seconds) +
                                " s, the agent's bound on a statement, nor to its cancel; the "
                                "link was closed");
  }
};

// What a call failed with whose bytes would have left in the clear where
// the link's pre-login required encryption (`why`): the link is ended, as
// after a lost link, before any of them left.
inline Status ClearTextRefused(const std::string& operation, const std::string& why) {
  return Status::Database(operation, "08S01",
                          why +
                              "; the link was ended before any of it left, and no statement "
                              "or value crossed in the clear");
}

#endif  // DATABASE_CONNECTION_IMPL_H_
