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

// A database's text may hold an unpaired surrogate; read and sent back it
// must be the text read, or a write guarded by it would never match.
TEST(Utf8Test, UnpairedSurrogatesSurviveTheKeepingRoundTrip) {
  const std::u16string texts[] = {
      std::u16string(u"a") + char16_t(0xD800) + u"b",
      std::u16string(1, char16_t(0xDFFF)),
      std::u16string(u"\u011Fx") + char16_t(0xDC00) + char16_t(0xD83D) + u"\U0001F600",
  };
  for (const std::u16string& text : texts) {
    const std::string narrow = utf8::FromUtf16KeepingSurrogates(text.data(), text.size());
    EXPECT_EQ(utf8::ToUtf16KeepingSurrogates(narrow), text);
  }
  EXPECT_EQ(utf8::ToUtf16KeepingSurrogates("Ğülşen \xF0\x9F\x98\x80"), utf8::ToUtf16("Ğülşen 😀"));
}

TEST(Utf8Test, SubstringCountsCharacters) {
  EXPECT_EQ(utf8::Length("Ğül"), 3u);
  EXPECT_EQ(utf8::Substring("Ğülşen", 1, 3), "ülş");
  EXPECT_EQ(utf8::Substring("abc", 5, 8), "");
  EXPECT_EQ(utf8::Substring("abcdef", 4, 8), "ef");
}

}  // namespace
