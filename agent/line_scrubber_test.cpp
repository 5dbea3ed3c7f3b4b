#include "agent/line_scrubber.h"

#include <gtest/gtest.h>

#include "utilities/outside_text.h"

namespace {

std::string Driver(const std::string& message) {
  return Outside(message, OutsideKind::kDriverMessage);
}

TEST(LineScrubberTest, RemovesSecretsAndControlCharacters) {
  LineScrubber scrubber;
  scrubber.Keep({"s3cret", "s3cret;more", "tab\there", "*word*", "pass***"});
  struct Case {
    std::string line, clean;
  } cases[] = {
      {"shown: " + Outside("PWD=s3cret;UID=u"), "shown: PWD=***;UID=u"},
      // The longer goes whole.
      {"shown: " + Outside("PWD=s3cret;more"), "shown: PWD=***"},
      {"driver says: " + Driver("PWD=tab\there"), "driver says: PWD=***"},  // as written
      {"driver says: " + Driver("PWD=tab here"), "driver says: PWD=***"},   // as the line shows it
      {"two\nlines\r" + Driver("\x1b[31mred"), "two lines ?[31mred"},
      {"C1 \xC2\x9B and DEL " + Outside("\x7F"), "C1 ? and DEL ?"},
      {"bidi \xE2\x80\xAE override", "bidi ? override"},
      {"broken " + Driver("\xFF UTF-8"), "broken ? UTF-8"},
      {"Ayşe " + Outside("5551234"), "Ayşe 5551234"},
      // A long secret as a word, not as the key's value: the part goes whole.
      {Outside("PWD=pass*word*"), "(withheld: it contained the password)"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrubber.Clean(c.line), c.clean) << Unmarked(c.line);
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
  for (const Case& c : cases) {
    EXPECT_EQ(scrubber.Clean("Login failed" + c.text + "for user"), "Login failed?for user")
        << c.name;
    EXPECT_EQ(scrubber.Clean(Driver("Login failed" + c.text + "for user")), "Login failed?for user")
        << c.name;
  }
  // Their neighbours are letters and symbols, kept.
  for (const std::string kept : {"\u2027", "\u202F", "\uFEFE", "\uFFFC", "\u061B"})
    EXPECT_EQ(scrubber.Clean("a" + kept + "b"), "a" + kept + "b") << kept;
}

// In outside text, a password key's value is masked, whatever its length. A
// short password elsewhere turns up in ordinary words by chance, and a mask
// there would show it; a long one as a word of its own withholds the part.
TEST(LineScrubberTest, MasksAPasswordKeysValueAndWithholdsAPartThatHoldsItElsewhere) {
  const std::string driver_withheld =
      "(the driver's message is withheld: it contained the password)";
  const std::string value_withheld = "(withheld: it contained the password)";
  struct Case {
    std::vector<std::string> secrets;
    std::string line, clean;
  } cases[] = {
      {{"sa"},
       "driver: " + Outside("FreeTDS, as --odbc-driver says"),
       "driver: FreeTDS, as --odbc-driver says"},
      {{"sa"},
       "connection string: " + Outside("Server=h;UID=sa;PWD=***"),
       "connection string: Server=h;UID=sa;PWD=***"},
      {{"sa"}, Driver("Login failed for user 'sa'."), "Login failed for user 'sa'."},
      {{"1", "{1}"},
       Outside("Server=127.0.0.1;Port=1") + " [08S01]",
       "Server=127.0.0.1;Port=1 [08S01]"},
      {{"p"},
       Outside("Database=pos;Encryption=require;") + Driver(" open lib"),
       "Database=pos;Encryption=require; open lib"},
      // As a password key's value, in any of the ways a string may write it.
      {{"sa"},
       "driver said: " + Driver("UID=sa;PWD=sa;Server=h"),
       "driver said: UID=sa;PWD=***;Server=h"},
      {{"1"}, Driver("Password = '1' and pwd={1}"), "Password = '***' and pwd={***}"},
      {{"1"}, Driver("PWD=12"), "PWD=12"},  // another value
      {{" sa"}, Outside("Password= sa"), "Password=***"},
      // Long, as a word: the part goes whole, the rest of the line stays.
      {{"123456"},
       "said " + Driver("caller 05321234567 and 123456") + " at login",
       "said " + driver_withheld + " at login"},
      {{"Secr3t!"},
       "server " + Outside("'Secr3t!'") + " unknown",
       "server " + value_withheld + " unknown"},
      {{"Tds_Admin_2026"}, Driver("user my_Tds_Admin_2026"), "user my_Tds_Admin_2026"},
      {{"şifre12"}, "a " + Driver("a şifre12 b"), "a " + driver_withheld},
  };
  for (const Case& c : cases) {
    LineScrubber scrubber;
    scrubber.Keep(c.secrets);
    EXPECT_EQ(scrubber.Clean(c.line), c.clean) << c.secrets.front() << ": " << Unmarked(c.line);
  }
}

// A password that is one of the agent's own words must not show itself
// through a mask over that word.
TEST(LineScrubberTest, LeavesTheAgentsOwnWordsWhole) {
  const std::string refused =
      "cannot connect: the server refused the login (its user or password): " +
      Driver("[FreeTDS][SQL Server]Login failed for user 'pos'.");
  struct Case {
    std::string password, clean;
  } cases[] = {
      {"password",
       "cannot connect: the server refused the login (its user or password): "
       "[FreeTDS][SQL Server]Login failed for user 'pos'."},
      {"cannot",
       "cannot connect: the server refused the login (its user or password): "
       "[FreeTDS][SQL Server]Login failed for user 'pos'."},
      {"Server",
       "cannot connect: the server refused the login (its user or password): "
       "(the driver's message is withheld: it contained the password)"},
  };
  for (const Case& c : cases) {
    LineScrubber scrubber;
    scrubber.Keep({c.password});
    EXPECT_EQ(scrubber.Clean(refused), c.clean) << c.password;
  }
}

// Outside text that came in unmarked, with the password as a key's value:
// nothing tells which words are the agent's, so the whole line goes.
TEST(LineScrubberTest, WithholdsALineItCannotClean) {
  LineScrubber scrubber;
  scrubber.Keep({"*", "hunter2"});
  EXPECT_EQ(scrubber.Clean("said Server=h;PWD=hunter2"), kWithheldLine);
  // The mask itself: a mask there cannot be told from the password.
  EXPECT_EQ(scrubber.Clean("said " + Outside("PWD=*")),
            "said (withheld: it contained the password)");
  EXPECT_EQ(scrubber.Clean("nothing * here"), "nothing * here");
}

TEST(LineScrubberTest, CapsLongLinesOnACharacterBoundary) {
  LineScrubber scrubber;
  const std::string clean = scrubber.Clean(std::string(kLongestLine - 1, 'a') + "ş" + "tail");
  EXPECT_EQ(clean, std::string(kLongestLine - 1, 'a') + "...");
}

// Marks never leave, and text cannot end its own part early: a mark inside
// outside text is dropped, and a part left open runs to the line's end.
TEST(LineScrubberTest, OutsideTextCannotLeaveItsPart) {
  LineScrubber scrubber;
  scrubber.Keep({"hunter22"});
  const std::string forged = "x\x0F then hunter22";  // tries to close its part
  EXPECT_EQ(scrubber.Clean("said " + Driver(forged)),
            "said (the driver's message is withheld: it contained the password)");
  EXPECT_EQ(scrubber.Clean("said " + Driver(forged).substr(0, 12)), "said x then hunt");
  EXPECT_EQ(Unmarked("a" +
                     Outside("b\x0E"
                             "c") +
                     "d"),
            "abcd");
}

}  // namespace
