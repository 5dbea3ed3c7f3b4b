// Caller-value extraction from a task's JSON-like CustomData.
#ifndef ENRICHMENT_PARSE_JSON_H_
#define ENRICHMENT_PARSE_JSON_H_

#include <string>

// The characters after the first `"key":"` in `json` up to the next double
// quote; the empty text when either is missing. A plain text search, not a
// JSON parser: nothing is unescaped, and a blank after the colon or an
// unquoted value finds nothing.
std::string ParseJSON(const std::string& json, const std::string& key);

#endif  // ENRICHMENT_PARSE_JSON_H_
