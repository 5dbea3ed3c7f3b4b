// How FreeTDS 1.3's ODBC driver reads a connection string, which is not
// ODBC's grammar: a braced value ends at its first "};" (or the text's end),
// a key keeps every character up to '=' but leading spaces, and text
// without '=' ends the reading.
#ifndef LINK_FREETDS_READING_H_
#define LINK_FREETDS_READING_H_

#include <string>
#include <vector>

struct FreeTdsPair {
  std::string key;    // as FreeTDS compares it, ignoring letter case
  std::string value;  // braces removed, nothing trimmed
};

// The pairs FreeTDS reads in `text`, in order.
std::vector<FreeTdsPair> FreeTdsReading(const std::string& text);

// Whether `driver`, a Driver value, names FreeTDS's ODBC driver (by name or library).
bool NamesFreeTds(const std::string& driver);

#endif  // LINK_FREETDS_READING_H_
