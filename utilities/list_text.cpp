#include "utilities/list_text.h"

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

}  // namespace

std::vector<std::string> ParseListFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t i = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::string field;
    if (i < text.size() && text[i] == '"') {
      // A quoted field ends at its closing quote, or unclosed at the line's
      // end. Searching for both separately would cost quadratic time.
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"' && !IsLineEnd(text[end])) ++end;
      field = text.substr(i + 1, end - i - 1);
      i = end < text.size() && text[end] == '"' ? end + 1 : end;
      // Whatever follows the closing quote up to the separator is dropped.
      while (i < text.size() && text[i] != ',' && !IsLineEnd(text[i])) ++i;
    } else {
      const size_t start = i;
      while (i < text.size() && text[i] != ',' && !IsLineEnd(text[i])) ++i;
      size_t end = i;
      while (end > start && IsBlank(text[end - 1])) --end;
      field = text.substr(start, end - start);
    }
    fields.push_back(std::move(field));
    if (i < text.size() && text[i] == ',') {
      ++i;
      // A comma at the very end of a line still ends one more, empty field.
      if (i >= text.size() || IsLineEnd(text[i])) fields.emplace_back();
    }
    if (i < text.size() && IsLineEnd(text[i])) i += text.compare(i, 2, "\r\n") == 0 ? 2 : 1;
  }
  return fields;
}

std::string FormatListLines(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    const bool needs_quotes =
        item.find('"') == std::string::npos &&
        (item.find(',') != std::string::npos || item.compare(0, 3, kByteOrderMark) == 0 ||
         (!item.empty() && (IsBlank(item.front()) || IsBlank(item.back()))));
    out += needs_quotes ? "\"" + item + "\"" : item;
    out += "\r\n";
  }
  return out;
}
