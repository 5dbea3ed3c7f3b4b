#include "database/odbc.h"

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
  SQLWCHAR state[6] = {0};
  SQLINTEGER native = 0;
  SQLWCHAR message[1024] = {0};
  SQLSMALLINT length = 0;
  if (handle != SQL_NULL_HANDLE &&
      Succeeded(SQLGetDiagRecW(type, handle, 1, state, &native, message,
                               static_cast<SQLSMALLINT>(sizeof message / sizeof *message),
                               &length))) {
    return Status::Database(operation, Narrow(state), Narrow(message), static_cast<int>(native));
  }
  return Status::Database(operation, "", "the driver gave no diagnostic");
}

std::vector<SQLWCHAR> Wide(const std::string& text) {
  const std::u16string u = utf8::ToUtf16(text);
  std::vector<SQLWCHAR> out(u.begin(), u.end());
  out.push_back(0);
  return out;
}

std::string Narrow(const SQLWCHAR* text, size_t length) {
  return utf8::FromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

std::string Narrow(const SQLWCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return Narrow(text, n);
}

}  // namespace odbc
