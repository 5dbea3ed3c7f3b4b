#include "utilities/profile_text.h"

#include <gtest/gtest.h>

namespace {

TEST(SetProfileValueTest, KeepsEveryOtherLineAndTheLineEndings) {
  struct Case {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"an existing key, in place", "; c\r\n[A]\r\nk=1\r\nm=2\r\n", "a", "K", "9",
       "; c\r\n[A]\r\nk=9\r\nm=2\r\n"},
      {"a new key at the end of its section", "[A]\nk=1\n\n[B]\nx=1\n", "A", "n", "2",
       "[A]\nk=1\nn=2\n\n[B]\nx=1\n"},
      {"a new section at the end", "[A]\r\nk=1", "B", "n", "2", "[A]\r\nk=1\r\n[B]\r\nn=2\r\n"},
      {"a key of the first section only", "[A]\nk=1\n[a]\nk=2\n", "A", "k", "3",
       "[A]\nk=3\n[a]\nk=2\n"},
      {"an empty file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"a section header as the last line", "[A]", "A", "k", "v", "[A]\r\nk=v"},
  };
  for (const Case& c : cases) {
    const std::string after = SetProfileValue(c.before, c.section, c.key, c.value);
    EXPECT_EQ(after, c.after) << c.what;
    std::string value;
    EXPECT_TRUE(FindProfileValue(after, c.section, c.key, &value)) << c.what;
    EXPECT_EQ(value, c.value) << c.what;
  }
}

}  // namespace
