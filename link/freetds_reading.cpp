#include "link/freetds_reading.h"

#include "utilities/ascii.h"

std::vector<FreeTdsPair> FreeTdsReading(const std::string& text) {
  std::vector<FreeTdsPair> pairs;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ';') ++i;
    const size_t eq = text.find('=', i);
    if (eq == std::string::npos) break;
    while (i < eq && text[i] == ' ') ++i;
    FreeTdsPair pair;
    pair.key = text.substr(i, eq - i);
    i = eq + 1;
    size_t end;
    if (i < text.size() && text[i] == '{') {
      end = std::min(text.find("};", i + 1), text.size());
      pair.value = text.substr(i + 1, end - i - 1);
      if (end < text.size()) ++end;  // the '}'
    } else {
      end = std::min(text.find(';', i), text.size());
      pair.value = text.substr(i, end - i);
    }
    pairs.push_back(std::move(pair));
    i = end + 1;
  }
  return pairs;
}

bool NamesFreeTds(const std::string& driver) {
  const std::string lower = AsciiLower(driver);
  return lower.find("freetds") != std::string::npos || lower.find("tdsodbc") != std::string::npos;
}
