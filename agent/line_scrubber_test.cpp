#include "agent/line_scrubber.h"

#include <gtest/gtest.h>

namespace {

TEST(LineScrubberTest, RemovesSecretsAndControlCharacters) {
  LineScrubber scrubber;
  scrubber.Keep({"s3cret", "s3cret;more", "tab\there", "p*", "t***"});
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
      // Masking "p*" makes "t***", another secret: masked again.
      {"tp*", "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrubber.Clean(c.line), c.clean) << c.line;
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
