// ODBC plumbing private to the database room: owning handles, diagnostics and
// UTF-16 conversion at the API boundary. Only wide or plain ODBC names are
// called, never the A-suffixed ones.
#ifndef DATABASE_ODBC_H_
#define DATABASE_ODBC_H_

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "utilities/status.h"

namespace odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters must be UTF-16");

// Owns one ODBC handle of the given type and frees it on destruction.
class Handle {
 public:
  explicit Handle(SQLSMALLINT type) : type_(type) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Allocates under `parent` (SQL_NULL_HANDLE for an environment).
  Status Allocate(SQLHANDLE parent, const char* operation);
  void Reset();
  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }

 private:
  SQLSMALLINT type_;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

inline bool Succeeded(SQLRETURN rc) {
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The first diagnostic record of `handle` as a Status for `operation`.
Status Diagnose(SQLSMALLINT type, SQLHANDLE handle, const std::string& operation);
inline Status Diagnose(const Handle& h, const std::string& operation) {
  return Diagnose(h.type(), h.get(), operation);
}

// UTF-8 to a null-terminated SQLWCHAR buffer, and back; a value's unpaired
// surrogate survives both ways, so that a value read is sent back as read.
std::vector<SQLWCHAR> Wide(const std::string& text);
std::string Narrow(const SQLWCHAR* text, size_t length);
std::string Narrow(const SQLWCHAR* text);  // null-terminated

}  // namespace odbc

#endif  // DATABASE_ODBC_H_
