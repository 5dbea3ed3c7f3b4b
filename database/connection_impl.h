// Connection's state, shared with the statement code of this room only.
#ifndef DATABASE_CONNECTION_IMPL_H_
#define DATABASE_CONNECTION_IMPL_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/connection.h"
#include "database/odbc.h"

struct Connection::Impl {
  odbc::Handle env{SQL_HANDLE_ENV};
  odbc::Handle dbc{SQL_HANDLE_DBC};
  bool open = false;
  Dialect dialect = Dialect::kOther;
  std::string dbms_name;
  std::string dbms_version;
  std::function<void(const std::string&)> observer;
  std::string quote = "\"";
  StatementBounds bounds;
  uint64_t statements_sent = 0;
  uint64_t rows_fetched = 0;
  std::map<std::string, std::vector<std::string>> primary_keys;
};

#endif  // DATABASE_CONNECTION_IMPL_H_
