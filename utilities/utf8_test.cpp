#include "utilities/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Test, RoundTripsEveryPlane) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 Ğülşen İşçi";
  EXPECT_EQ(utf8::FromUtf16(utf8::ToUtf16(text)), text);
  EXPECT_EQ(utf8::ToUtf16("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
}

TEST(Utf8Test, MalformedInputBecomesReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"a\xFF"
       "b",
       "a" + replacement + "b"},                                  // stray byte
      {"\xC3", replacement},                                      // cut sequence at the end
      {"\xC0\xAF", replacement + replacement},                    // overlong form
      {"\xED\xA0\x80", replacement + replacement + replacement},  // encoded surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(utf8::FromUtf16(utf8::ToUtf16(c.input)), c.expected);
  EXPECT_EQ(utf8::FromUtf16(std::u16string(1, u'\xD800')), replacement);  // unpaired surrogate
}

TEST(Utf8Test, SubstringCountsCharacters) {
  EXPECT_EQ(utf8::Length("Ğül"), 3u);
  EXPECT_EQ(utf8::Substring("Ğülşen", 1, 3), "ülş");
  EXPECT_EQ(utf8::Substring("abc", 5, 8), "");
  EXPECT_EQ(utf8::Substring("abcdef", 4, 8), "ef");
}

}  // namespace
