#include "agent/line_scrubber.h"

#include <gtest/gtest.h>

namespace {

TEST(LineScrubberTest, RemovesSecretsAndControlCharacters) {
  LineScrubber scrubber;
  scrubber.Keep({"s3cret", "s3cret;more", "tab\there", "*word*", "pass***"});
  struct Case {
    std::string line, clean;
  } cases[] = {
      {"PWD=s3cret;UID=u", "PWD=***;UID=u"},
      {"said s3cret;more and s3cret", "said *** and ***"},  // the longer goes whole
      {"driver says: tab\there", "driver says: ***"},       // as written
      {"driver says: tab here", "driver says: ***"},        // as the line shows it
      {"two\nlines\r\x1b[31mred", "two lines ?[31mred"},
      {"C1 \xC2\x9B and DEL \x7F", "C1 ? and DEL ?"},
      {"bidi \xE2\x80\xAE override", "bidi ? override"},
      {"broken \xFF UTF-8", "broken ? UTF-8"},
      {"Ayşe 5551234", "Ayşe 5551234"},
      // Masking "*word*" makes "pass***", another secret: masked again.
      {"pass*word*", "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrubber.Clean(c.line), c.clean) << c.line;
}

// Unicode's format characters and its line and paragraph separators: a
// viewer may break the line at them or draw them as nothing.
TEST(LineScrubberTest, ReplacesFormatAndSeparatorCharacters) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"line separator", "\u2028"},     {"paragraph separator", "\u2029"},
      {"byte-order mark", "\uFEFF"},    {"zero-width space", "\u200B"},
      {"Arabic letter mark", "\u061C"}, {"soft hyphen", "\u00AD"},
      {"word joiner", "\u2060"},        {"inhibit swapping", "\u206A"},
      {"Arabic number sign", "\u0600"}, {"interlinear anchor", "\uFFF9"},
      {"language tag", "\U000E0001"},   {"tag letter", "\U000E0041"},
      {"musical format", "\U0001D173"}, {"Egyptian format", "\U00013430"},
  };
  LineScrubber scrubber;
  for (const Case& c : cases)
    EXPECT_EQ(scrubber.Clean("Login failed" + c.text + "for user"), "Login failed?for user")
        << c.name;
  // Their neighbours are letters and symbols, kept.
  for (const std::string kept : {"\u2027", "\u202F", "\uFEFE", "\uFFFC", "\u061B"})
    EXPECT_EQ(scrubber.Clean("a" + kept + "b"), "a" + kept + "b") << kept;
}

// A short password turns up in ordinary words by chance; masking it there
// would show it. It is masked as a password key's value alone, a long one
// wherever it is a word of its own.
TEST(LineScrubberTest, MasksAPasswordWhereItCanBeThePasswordAlone) {
  struct Case {
    std::vector<std::string> secrets;
    std::string line, clean;
  } cases[] = {
      {{"sa"}, "driver: FreeTDS, as --odbc-driver says", "driver: FreeTDS, as --odbc-driver says"},
      {{"sa"},
       "connection string: Server=h;UID=sa;PWD=***",
       "connection string: Server=h;UID=sa;PWD=***"},
      {{"sa"}, "Login failed for user 'sa'.", "Login failed for user 'sa'."},
      {{"1", "{1}"}, "Server=127.0.0.1;Port=1 [08S01]", "Server=127.0.0.1;Port=1 [08S01]"},
      {{"p"},
       "Database=pos;Encryption=require; open lib",
       "Database=pos;Encryption=require; open lib"},
      // As a password key's value, in any of the ways a string may write it.
      {{"sa"}, "driver said: UID=sa;PWD=sa;Server=h", "driver said: UID=sa;PWD=***;Server=h"},
      {{"1"}, "Password = '1' and pwd={1}", "Password = '***' and pwd={***}"},
      {{"1"}, "PWD=12", "PWD=12"},  // another value
      {{" sa"}, "Password= sa", "Password=***"},
      // Long: masked as a word, never as a part of one.
      {{"123456"}, "caller 05321234567 and 123456", "caller 05321234567 and ***"},
      {{"Secr3t!"}, "said 'Secr3t!' and xSecr3t!", "said '***' and xSecr3t!"},
      {{"Tds_Admin_2026"}, "user=Tds_Admin_2026, my_Tds_Admin_2026", "user=***, my_Tds_Admin_2026"},
      {{"şifre12"}, "a şifre12 b", "a *** b"},
  };
  for (const Case& c : cases) {
    LineScrubber scrubber;
    scrubber.Keep(c.secrets);
    EXPECT_EQ(scrubber.Clean(c.line), c.clean) << c.secrets.front();
  }
}

TEST(LineScrubberTest, CapsLongLinesOnACharacterBoundary) {
  LineScrubber scrubber;
  const std::string clean = scrubber.Clean(std::string(kLongestLine - 1, 'a') + "ş" + "tail");
  EXPECT_EQ(clean, std::string(kLongestLine - 1, 'a') + "...");
}

TEST(LineScrubberTest, WithholdsALineItCannotClean) {
  LineScrubber scrubber;
  scrubber.Keep({"*"});  // the mask itself
  EXPECT_EQ(scrubber.Clean("PWD=*"), "(line withheld: it may hold the password)");
  EXPECT_EQ(scrubber.Clean("nothing here"), "nothing here");
}

}  // namespace
