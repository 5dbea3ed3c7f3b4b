#include "database/odbc.h"

#include "utilities/outside_text.h"
#include "utilities/utf8.h"

namespace odbc {

Status Handle::Allocate(SQLHANDLE parent, const char* operation) {
  Reset();
  SQLRETURN rc = SQLAllocHandle(type_, parent, &handle_);
  if (Succeeded(rc)) return Status::Ok();
  handle_ = SQL_NULL_HANDLE;
  if (parent != SQL_NULL_HANDLE) {
    const SQLSMALLINT parent_type = type_ == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
    return Diagnose(parent_type, parent, operation);
  }
  return Status::Database(operation, "", "cannot allocate an ODBC handle");
}

void Handle::Reset() {
  if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
  handle_ = SQL_NULL_HANDLE;
}

Status Diagnose(SQLSMALLINT type, SQLHANDLE handle, const std::string& operation) {
  // The first error, not a warning that may come before it; the first
  // record when all are warnings.
  Status first;
  for (SQLSMALLINT record = 1; handle != SQL_NULL_HANDLE && record <= 8; ++record) {
    SQLWCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024] = {0};
    SQLSMALLINT length = 0;
    if (!Succeeded(SQLGetDiagRecW(type, handle, record, state, &native, message,
                                  static_cast<SQLSMALLINT>(sizeof message / sizeof *message),
                                  &length)))
      break;
    Status s = Status::Database(operation, Narrow(state),
                                Outside(Narrow(message), OutsideKind::kDriverMessage),
                                static_cast<int>(native));
    if (s.sqlstate().rfind("01", 0) != 0) return s;
    if (record == 1) first = s;
  }
  if (!first.ok()) return first;
  return Status::Database(operation, "", "the driver gave no diagnostic");
}

std::vector<SQLWCHAR> Wide(const std::string& text) {
  const std::u16string u = utf8::ToUtf16KeepingSurrogates(text);
  std::vector<SQLWCHAR> out(u.begin(), u.end());
  out.push_back(0);
  return out;
}

std::string Narrow(const SQLWCHAR* text, size_t length) {
  return utf8::FromUtf16KeepingSurrogates(reinterpret_cast<const char16_t*>(text), length);
}

std::string Narrow(const SQLWCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return Narrow(text, n);
}

}  // namespace odbc
