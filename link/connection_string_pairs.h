// The OLE DB grammar of connection strings, as the POS stores them: the one
// reading that translation and password masking share.
#ifndef LINK_CONNECTION_STRING_PAIRS_H_
#define LINK_CONNECTION_STRING_PAIRS_H_

#include <string>
#include <vector>

#include "utilities/status.h"

struct ConnectionStringPair {
  std::string key;    // as written: trimmed, "==" read as "="
  std::string value;  // unquoted and trimmed
  size_t begin = 0;   // the pair's span in the text, its ';' excluded
  size_t end = 0;
};

// Parses `text` with the OLE DB grammar: ';'-separated pairs; values in single
// or double quotes with the quote doubled inside; unquoted values trimmed.
// Fails on an unterminated quote, text after a closing quote, or a key
// without '='.
Status ParseConnectionString(const std::string& text, std::vector<ConnectionStringPair>* pairs);

// The blanks the grammar trims around keys and values.
inline bool IsConnectionStringBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// `text` without the blanks at either end.
std::string TrimBlanks(const std::string& text);

#endif  // LINK_CONNECTION_STRING_PAIRS_H_
