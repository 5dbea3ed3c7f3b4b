// A column value as the agent sees it: null, text (UTF-8) or a date-time.
#ifndef DATABASE_VALUE_H_
#define DATABASE_VALUE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

struct DateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  unsigned fraction = 0;  // nanoseconds

  bool operator==(const DateTime& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour &&
           minute == o.minute && second == o.second && fraction == o.fraction;
  }
};

class Value {
 public:
  Value() = default;  // null
  Value(std::string text) : data_(std::move(text)) {}
  Value(const char* text) : data_(std::string(text)) {}
  Value(DateTime dt) : data_(dt) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(data_); }
  bool is_text() const { return std::holds_alternative<std::string>(data_); }
  bool is_datetime() const { return std::holds_alternative<DateTime>(data_); }

  // The text; empty for null and date-time values.
  const std::string& text() const;
  const DateTime& datetime() const { return std::get<DateTime>(data_); }

  bool operator==(const Value& o) const { return data_ == o.data_; }
  bool operator!=(const Value& o) const { return !(*this == o); }

 private:
  std::variant<std::monostate, std::string, DateTime> data_;
};

inline const std::string& Value::text() const {
  static const std::string kEmpty;
  const auto* s = std::get_if<std::string>(&data_);
  return s ? *s : kEmpty;
}

// A statement parameter: a value bound as the SQL type of the column it is
// compared with, so that engines which do not convert text implicitly match it.
struct Param {
  Value value;
  int16_t sql_type = 0;  // an ODBC SQL type; 0: chosen from the value
};

// True for the ODBC SQL types of whole numbers up to 64 bits.
bool IsIntegerType(int16_t sql_type);

// The text of `v` read as a decimal 64-bit integer, wholly; false for a null,
// a date or any other text.
bool ParseInteger(const Value& v, int64_t* out);

#endif  // DATABASE_VALUE_H_
