// ASCII rules for names (SQL identifiers, keys) and numbers, leaving other bytes alone.
#ifndef UTILITIES_ASCII_H_
#define UTILITIES_ASCII_H_

#include <algorithm>
#include <cctype>
#include <string>

inline std::string AsciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// True when `a` and `b` differ at most in the case of ASCII letters.
inline bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// True when `text` is not empty and holds nothing but the ASCII digits 0-9.
inline bool IsAsciiDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `text` without space characters at either end; other blanks stay.
inline std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

#endif  // UTILITIES_ASCII_H_
