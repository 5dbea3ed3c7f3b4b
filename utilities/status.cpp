#include "utilities/status.h"

#include "utilities/ascii.h"

namespace {

bool Starts(const std::string& text, const char* head) {
  return text.rfind(head, 0) == 0;
}

bool Holds(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// What a refusal of the driver or the server is, from what ODBC answered.
Status::Kind Classify(const std::string& sqlstate, long native, const std::string& message) {
  using Kind = Status::Kind;
  // SQL Server's error 18456 comes as 42000 through FreeTDS.
  if (sqlstate == "28000" || native == 18456) return Kind::kLoginRefused;
  // unixODBC says it could not load a driver's library as a warning.
  const bool driver_manager = sqlstate == "01000" && Holds(message, "[Driver Manager]");
  if (sqlstate == "IM002" || sqlstate == "IM003" ||
      (driver_manager && Holds(message, "[Driver Manager]Can't open lib")))
    return Kind::kDriverNotLoaded;
  if (Starts(sqlstate, "IM") || driver_manager) return Kind::kDriverUnusable;
  if (sqlstate == "08001") return Kind::kLinkNotSetUp;
  if (sqlstate == "08S01") return Kind::kLinkFailed;
  if (Starts(sqlstate, "08") || sqlstate == "HYT01") return Kind::kLinkLost;
  if (sqlstate == "HYT00") return Kind::kBoundPassed;
  // SQL Server: error 1222; PostgreSQL: lock_not_available; servers of SQL
  // Server's dialect built on PostgreSQL say it in PostgreSQL's words; SQLite
  // says its database is busy.
  if (native == 1222 || sqlstate == "55P03") return Kind::kLockTimeout;
  for (const char* text : {"Lock request time out", "lock timeout", "database is locked"})
    if (Holds(message, text)) return Kind::kLockTimeout;
  if (sqlstate == "40001") return Kind::kDeadlock;
  if (sqlstate == "57014") return Kind::kCancelled;
  if (Starts(sqlstate, "22") || Starts(sqlstate, "23")) return Kind::kValueRefused;
  // PostgreSQL: insufficient_privilege. SQL Server says it as 42000 with its
  // error number: 229 and 230 an object's or a column's right, 262 a right in
  // the database, 297 and 300 others; its numbers are checked only under
  // 42000, where SQLite's own codes never come. A server of SQL Server's
  // dialect built on PostgreSQL keeps PostgreSQL's words.
  if (sqlstate == "42501") return Kind::kPermissionDenied;
  if (sqlstate == "42000") {
    for (long number : {229, 230, 262, 297, 300})
      if (native == number) return Kind::kPermissionDenied;
    if (Holds(AsciiLower(message), "permission denied")) return Kind::kPermissionDenied;
  }
  return Kind::kDatabase;
}

}  // namespace

Status Status::Database(std::string operation, std::string sqlstate, std::string message,
                        int native_error) {
  const Kind kind = Classify(sqlstate, native_error, message);
  Status s(kind, std::move(operation), std::move(message));
  s.sqlstate_ = std::move(sqlstate);
  s.native_error_ = native_error;
  return s;
}

std::string Status::Reason() const {
  if (ok()) return "ok";
  std::string out;
  if (kind_ == Kind::kConflict) out += "conflict: ";
  if (!sqlstate_.empty()) out += "[" + sqlstate_ + "] ";
  return out + message_;
}

std::string Status::ToString() const {
  if (ok() || operation_.empty()) return Reason();
  return operation_ + ": " + Reason();
}
