#include "database/value.h"

#include "database/odbc.h"

bool IsIntegerType(int16_t sql_type) {
  return sql_type == SQL_TINYINT || sql_type == SQL_SMALLINT || sql_type == SQL_INTEGER ||
         sql_type == SQL_BIGINT;
}
