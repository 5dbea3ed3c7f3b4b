#include "link/password_masking.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(MaskPasswordsTest, HidesEveryPasswordForm) {
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"Server=a;PWD={a;b}}c};UID=u", "Server=a;PWD=***;UID=u"},
      {"Password=\"x;y\";Server=a", "Password=***;Server=a"},
      {"pwd = s3cret", "pwd = ***"},
      {"Server=a;PWD={never closed;UID=u", "Server=a;PWD=***"},
      {"Server=a", "Server=a"},
      {"PassWord  =x;Server=a", "PassWord  =***;Server=a"},
      {"Server=a;P W D=x", "Server=a;P W D=***"},
      // A key hidden in another value by OLE DB quoting is still a key to ODBC.
      {"Driver=X;Server=\"a;PWD=b\";UID=u", "Driver=X;Server=\"a;PWD=***;UID=u"},
      {"Server=\"a;Password=x", "Server=\"a;Password=***"},
      // A ';' left unquoted: the string no longer parses, so all after the key goes.
      {"Password=ab;cd;User ID=x", "Password=***"},
      {"Password=a;Password=b;Server=s", "Password=***;Password=***;Server=s"},
      // FreeTDS reads a braced value up to "};".
      {"Driver=FreeTDS;PWD={a}b;c};UID=u", "Driver=FreeTDS;PWD=***"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskPasswords(c.text), c.masked) << c.text;
  // However many blanks pad the key, as the agent's own parser trims them.
  const std::string padded = "Server=a;Password" + std::string(200, ' ') + "=x;UID=u";
  EXPECT_EQ(MaskPasswords(padded), "Server=a;Password" + std::string(200, ' ') + "=***;UID=u");
}

bool Holds(const std::vector<std::string>& readings, const std::string& text) {
  return std::find(readings.begin(), readings.end(), text) != readings.end();
}

TEST(PasswordReadingsTest, CoverEveryWayTheValueCanBeRead) {
  struct Case {
    const char* text;
    std::vector<std::string> among;
  } cases[] = {
      {"Server=a;Password=s3cret;UID=u", {"s3cret"}},
      {"Password=\"a;\"\"b\";Server=a", {"a;\"b", "a;", "\"a;\"\"b\""}},
      {"PWD={a}}b;c};UID=u", {"a}b;c", "a", "a}}b;c"}},
      {"Password=ab;cd;User ID=x", {"ab", "ab;cd", "ab;cd;User ID=x"}},
      {"Password='never closed;Server=a", {"never closed;Server=a", "'never closed"}},
      {"Driver=X;Server=\"a;PWD=b\";UID=u", {"b\"", "b\";UID=u"}},
      {"pwd =  spaced  ;x=y", {"spaced", "  spaced  "}},
      {"Server=a;\t PWD \t\t =b;UID=u", {"b"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> readings = PasswordReadings(c.text);
    for (const std::string& reading : c.among)
      EXPECT_TRUE(Holds(readings, reading)) << c.text << " should give " << reading;
  }
  // Whole, whatever the padding or the length, as the agent's parser reads it.
  const std::string long_password(600, 'p');
  for (const std::string& text :
       {"Password" + std::string(300, ' ') + "=" + long_password + ";UID=u",
        std::string(300, '\t') + "pwd=\"" + long_password + "\""}) {
    EXPECT_TRUE(Holds(PasswordReadings(text), long_password)) << text.size();
  }
  EXPECT_TRUE(PasswordReadings("Server=a;UID=u").empty());
  // An empty password gives nothing that would blank out the rest of a line.
  EXPECT_TRUE(PasswordReadings("Password=;Server=a").empty());
}

TEST(PasswordReadingsTest, StayBoundedOnHostileText) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "pwd={" + std::to_string(i) + ";";
  const std::vector<std::string> readings = PasswordReadings(text);
  size_t bytes = 0;
  for (const std::string& r : readings) bytes += r.size();
  EXPECT_LT(bytes, 16u << 20);
  // Blanks padding the keys are read back once each, not once per key.
  const std::string padded = "Password" + std::string(1 << 20, ' ') + std::string(1 << 18, '=');
  EXPECT_FALSE(PasswordReadings(padded).empty());
  EXPECT_FALSE(MaskPasswords(padded).empty());
}

}  // namespace
