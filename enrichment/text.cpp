#include "enrichment/text.h"

#include <cctype>
#include <cstdio>

#include "utilities/utf8.h"

static std::string FormatTime(int hour, int minute, int second) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hour, minute, second);
  return buffer;
}

// Reads `count` digits at `text[at]`; false when they are not all digits.
static bool Digits(const std::string& text, size_t at, size_t count, int* out) {
  if (at + count > text.size()) return false;
  int n = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    n = n * 10 + (text[i] - '0');
  }
  *out = n;
  return true;
}

// YYYY-MM-DD, optionally followed by a blank or T and HH:MM[:SS[.fraction]].
static bool ParseIsoTime(const std::string& text, std::string* time) {
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!Digits(text, 0, 4, &year) || text.size() < 10 || text[4] != '-' ||
      !Digits(text, 5, 2, &month) || text[7] != '-' || !Digits(text, 8, 2, &day))
    return false;
  if (text.size() > 10) {
    if ((text[10] != ' ' && text[10] != 'T') || !Digits(text, 11, 2, &hour) || text.size() < 16 ||
        text[13] != ':' || !Digits(text, 14, 2, &minute))
      return false;
    if (text.size() > 16 && (text[16] != ':' || !Digits(text, 17, 2, &second))) return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return false;
  *time = FormatTime(hour, minute, second);
  return true;
}

// HH:MM:SS, optionally with a fraction: a start that is a time of day alone.
static bool ParseTime(const std::string& text, std::string* time) {
  int hour, minute, second;
  if (!Digits(text, 0, 2, &hour) || text.size() < 8 || text[2] != ':' ||
      !Digits(text, 3, 2, &minute) || text[5] != ':' || !Digits(text, 6, 2, &second) ||
      (text.size() > 8 && text[8] != '.') || hour > 23 || minute > 59 || second > 60)
    return false;
  *time = FormatTime(hour, minute, second);
  return true;
}

Value TimeOfDay(const Value& start) {
  if (start.is_null()) return Value();
  if (start.is_datetime()) {
    const DateTime& d = start.datetime();
    return Value(FormatTime(d.hour, d.minute, d.second));
  }
  std::string time;
  if (ParseIsoTime(start.text(), &time) || ParseTime(start.text(), &time)) return Value(time);
  return Value(utf8::Substring(start.text(), 11, 8));
}

namespace {

// The start of `text` that fits `limit` UTF-16 code units, as a byte count.
size_t FittingBytes(const std::string& text, size_t limit) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t cp = utf8::Decode(text, i);
    units += cp > 0xFFFF ? 2 : 1;
    if (units > limit) return start;
  }
  return text.size();
}

}  // namespace

bool FitsColumn(const std::string& text, size_t limit) {
  return limit == 0 || FittingBytes(text, limit) == text.size();
}

std::string CutToColumn(const std::string& text, size_t limit) {
  return limit == 0 ? text : text.substr(0, FittingBytes(text, limit));
}
