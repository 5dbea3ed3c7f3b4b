#include "customers/digit_folding.h"

#include <gtest/gtest.h>

#include "utilities/ascii.h"

namespace {

TEST(FoldDigitsTest, KeepsTheDigitsEveryCollationMayWeighAsDigits) {
  const struct {
    const char* text;
    const char* digits;
  } cases[] = {
      {"", ""},
      {"{\"Phone\":\"0532 123-45.67\"}", "05321234567"},
      {"\xEF\xBC\x90\xEF\xBC\x95", "05"},                // fullwidth
      {"\xD9\xA0\xD9\xA5\xD9\xA9", "059"},               // Arabic-Indic
      {"\xE0\xA5\xA6\xE0\xA5\xAF", "09"},                // Devanagari
      {"\xF0\x9D\x9F\x8E\xF0\x9D\x9F\x97", "09"},        // mathematical bold, beyond the BMP
      {"\xC2\xB9\xC2\xB2\xC2\xB3\xE2\x81\xB4", "1234"},  // superscripts
      {"\xE2\x82\x80\xE2\x82\x89", "09"},                // subscripts
      {"\xE2\x91\xA0\xE2\x91\xA9\xE2\x93\xAA", "1100"},  // circled one, ten, zero
      {"\xE2\x93\xAB", "11"},                            // negative circled eleven
      {"\xE2\x9D\xB6", "1"},                             // dingbat negative circled one
      {"\xC2\xBD", "12"},                                // one half
      {"5\xCC\x81"
       "5\xE2\x83\xA3",
       "55"},  // combining acute, keycap
      {"1\xE2\x80\x8B"
       "2\xC2\xAD"
       "3\xC2\xA0"
       "4",
       "1234"},                             // zero-width space, soft hyphen
      {"\xD0\xA2\xD0\xB5\xD0\xBB 7", "7"},  // Cyrillic letters
      {"\x80\xFF"
       "9\xE2\x82",
       "9"},                     // malformed bytes
      {"XII \xE2\x85\xAB", ""},  // Roman numerals weigh as letters
  };
  for (const auto& c : cases) EXPECT_EQ(FoldDigits(c.text), c.digits) << c.text;
}

TEST(IsAsciiDigitsTest, OnlyAsciiDigitsAndNotEmpty) {
  EXPECT_TRUE(IsAsciiDigits("05321234567"));
  for (const char* value : {"", " 1", "1 ", "+90", "1-2", "\xEF\xBC\x90", "a"})
    EXPECT_FALSE(IsAsciiDigits(value)) << value;
}

}  // namespace
