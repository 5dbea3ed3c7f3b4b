#include "utilities/status.h"

std::string Status::Reason() const {
  if (ok()) return "ok";
  std::string out;
  if (code_ == Code::kConflict) out += "conflict: ";
  if (!sqlstate_.empty()) out += "[" + sqlstate_ + "] ";
  return out + message_;
}

std::string Status::ToString() const {
  if (ok() || operation_.empty()) return Reason();
  return operation_ + ": " + Reason();
}

bool Status::IsLockTimeout() const {
  if (code_ != Code::kDatabase) return false;
  // SQL Server: error 1222; PostgreSQL: lock_not_available; servers of SQL
  // Server's dialect built on PostgreSQL say it in PostgreSQL's words; SQLite
  // says its database is busy.
  if (native_error_ == 1222 || sqlstate_ == "55P03") return true;
  for (const char* text : {"Lock request time out", "lock timeout", "database is locked"})
    if (message_.find(text) != std::string::npos) return true;
  return false;
}
