/*
 * Tells which ODBC types are whole numbers, and reads text as one through strtoll.
 */
#include "database/value.h"

#include <cerrno>
#include <cstdlib>

#include "database/odbc.h"

bool IsIntegerType(int16_t sql_type) {
  return sql_type == SQL_TINYINT || sql_type == SQL_SMALLINT || sql_type == SQL_INTEGER ||
         sql_type == SQL_BIGINT;
}

bool ParseInteger(const Value& v, int64_t* out) {
  if (!v.is_text() || v.text().empty()) return false;
  const std::string& text = v.text();
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  // "12a" stops at the 'a' and a number past 64 bits sets ERANGE; both leave `out` untouched.
  if (*end != '\0' || errno != 0) return false;
  *out = n;
  return true;
}
