#include "customers/like_pattern.h"

std::string EscapeLike(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    if (ch == '\\' || ch == '%' || ch == '_' || ch == '[') out += '\\';
    out += ch;
  }
  return out;
}

std::string BracketLikeWildcards(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    if (ch == '%' || ch == '_' || ch == '[') {
      out += '[';
      out += ch;
      out += ']';
    } else {
      out += ch;
    }
  }
  return out;
}
