/*
 * Cuts out the text between the quotes: for key V, {"V":"42"} gives 42, and an empty value reads
 * like a missing key.
 */
#include "enrichment/parse_json.h"

std::string ParseJSON(const std::string& json, const std::string& key) {
  const std::string pattern = "\"" + key + "\":\"";
  const size_t found = json.find(pattern);
  if (found == std::string::npos) return "";
  const size_t start = found + pattern.size();
  const size_t quote = json.find('"', start);
  if (quote == std::string::npos) return "";
  return json.substr(start, quote - start);
}
