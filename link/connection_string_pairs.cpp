/*
 * Splits a connection string into key and value pairs in one pass, a single index moving over key,
 * '=', value and ';'. Blanks around keys and unquoted values are trimmed, while those inside
 * quotes are kept. Repeated keys all stay, in order, so choosing between them is left to the
 * caller.
 */
#include "link/connection_string_pairs.h"

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsConnectionStringBlank(text[begin])) ++begin;
  while (end > begin && IsConnectionStringBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// On failure the pairs read so far stay in the list, so check the status before using them.
Status ParseConnectionString(const std::string& text, std::vector<ConnectionStringPair>* pairs) {
  pairs->clear();
  // The driver manager reads the string up to its first NUL: one inside would
  // silently drop whatever follows it.
  if (text.find('\0') != std::string::npos)
    return Status::Usage("connection string", "a NUL character in the text");
  size_t i = 0;
  // Holds i by reference, so the message gives the position reached when it is called, counted
  // from 1.
  const auto fail = [&](const std::string& why) {
    return Status::Usage("connection string", why + " at character " + std::to_string(i + 1));
  };
  while (i < text.size()) {
    while (i < text.size() && (IsConnectionStringBlank(text[i]) || text[i] == ';')) ++i;
    if (i >= text.size()) break;
    ConnectionStringPair pair;
    pair.begin = i;
    std::string key;
    for (;;) {
      if (i >= text.size() || text[i] == ';') return fail("a key without '='");
      if (text[i] == '=') {
        // A doubled '=' stands for one inside the key: a==b=c gives key a=b and value c.
        if (i + 1 < text.size() && text[i + 1] == '=') {
          key += '=';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      key += text[i++];
    }
    pair.key = TrimBlanks(key);
    if (pair.key.empty()) return fail("an empty key");
    while (i < text.size() && IsConnectionStringBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i++];
      for (;;) {
        if (i >= text.size()) return fail("an unterminated quoted value");
        if (text[i] == quote) {
          if (i + 1 < text.size() && text[i + 1] == quote) {
            pair.value += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        pair.value += text[i++];
      }
      while (i < text.size() && IsConnectionStringBlank(text[i])) ++i;
      if (i < text.size() && text[i] != ';') return fail("text after a quoted value");
    } else {
      // Quotes after the first character are plain text here, and an empty value is accepted.
      const size_t start = i;
      while (i < text.size() && text[i] != ';') ++i;
      pair.value = TrimBlanks(text.substr(start, i - start));
    }
    // The range from begin up to end covers any quotes and trailing blanks, but not the ';'.
    pair.end = i;
    pairs->push_back(std::move(pair));
  }
  return Status::Ok();
}
