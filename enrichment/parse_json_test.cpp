#include "enrichment/parse_json.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* json;
  const char* key;
  const char* expected;
};

TEST(ParseJSONTest, FindsTheFirstQuotedValue) {
  const Case cases[] = {
      {R"({"V":"5551234"})", "V", "5551234"},
      {R"({"A":"x","V":"42","B":"y"})", "V", "42"},
      {R"({"V":""})", "V", ""},              // closing quote at the start
      {R"({"X":"1"})", "V", ""},             // key absent
      {R"({"V": "123"})", "V", ""},          // blank after the colon
      {R"({"V":123})", "V", ""},             // not a quoted string
      {R"({"V":"123)", "V", ""},             // no closing quote
      {R"({"v":"123"})", "V", ""},           // keys are case-sensitive
      {R"({"V":"12\"34"})", "V", "12\\"},    // nothing is unescaped
      {R"({"V":"1","V":"2"})", "V", "1"},    // first occurrence wins
      {R"({"o":{"V":"7"}})", "V", "7"},      // nested objects too
      {R"({"KV":"9","V":"8"})", "V", "8"},   // the quote bounds the key
      {"", "V", ""},                         // empty input
      {R"({"V":"Ğülşen"})", "V", "Ğülşen"},  // any characters
      {R"(Zorvik {"Caller":"x","V":"0212 555 12 34"})", "V", "0212 555 12 34"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseJSON(c.json, c.key), c.expected) << c.json;
}

}  // namespace
