#include "utilities/code_page.h"

#include <gtest/gtest.h>

namespace {

std::string Decoded(const std::string& label, const std::string& bytes, size_t* bad = nullptr) {
  code_page::Encoding encoding;
  if (!code_page::Find(label, &encoding)) return "<unknown>";
  std::string text;
  size_t offset = 0;
  if (!code_page::ToUtf8(bytes, encoding, &text, &offset)) {
    if (bad) *bad = offset;
    return "<invalid>";
  }
  return text;
}

TEST(CodePageTest, TurkishLettersOfEachEncodingThatHasThem) {
  struct Case {
    const char* label;
    std::string bytes, text;
  } cases[] = {
      {"windows-1254", "\xDE\x69\x66re_\xDD\xE7\xFD\xF0", "Şifre_İçığ"},
      {"CP1254", "\xDE\xFE", "Şş"},
      {"ISO-8859-9", "\xDE\x69\x66re_\xDD\xE7\xFD\xF0", "Şifre_İçığ"},
      {"iso_8859-9", "\xDD", "İ"},
      {"latin5", "\xFD", "ı"},
      {"ISO-8859-3", "\xAA\xA9\xB9", "Şİı"},
      {"windows-1252", "\xE7\x80", "ç€"},
      {"ISO-8859-15", "\xA4", "€"},
      {"ISO-8859-1", "\xE7\xA4", "ç¤"},
      {"windows-1250", "\x8A", "Š"},
      {"windows-1251", "\xC0", "А"},
      {"windows-1253", "\xC1", "Α"},
      {"windows-1255", "\xE0", "א"},
      {"windows-1256", "\xC7", "ا"},
      {"windows-1257", "\xC0", "Ą"},
      {"windows-1258", "\xC3", "Ă"},
      {"ISO-8859-2", "\xA9", "Š"},
      {"ISO-8859-4", "\xA9", "Š"},
      {"ISO-8859-5", "\xB0", "А"},
      {"ISO-8859-6", "\xC7", "ا"},
      {"ISO-8859-7", "\xC1", "Α"},
      {"ISO-8859-8", "\xE0", "א"},
      {"utf-8", "Şifre", "Şifre"},
      {"UTF-16", std::string("\x5E\x01\x69\x00", 4), "Şi"},
      {"utf-16be", std::string("\x01\x5E\x00\x69", 4), "Şi"},
      {"UTF-16", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},  // a surrogate pair
  };
  for (const Case& c : cases) EXPECT_EQ(Decoded(c.label, c.bytes), c.text) << c.label;
}

TEST(CodePageTest, BytesInvalidInTheEncodingAreFoundWhereTheyAre) {
  struct Case {
    const char* label;
    std::string bytes;
    size_t offset;
  } cases[] = {
      {"utf-8", "ab\xDE\x69", 2},                    // windows-1254 read as UTF-8
      {"utf-8", "a\xC3", 1},                         // cut at the end
      {"utf-8", "\xED\xA0\x80", 0},                  // an encoded surrogate
      {"UTF-16", std::string("a\0\x00\xDC", 4), 2},  // a low surrogate alone
      {"UTF-16", std::string("a\0\x3D\xD8", 4), 2},  // a high one at the end
      {"UTF-16", std::string("a\0b", 3), 2},         // an odd byte
      {"us-ascii", "ok\xE7", 2},
      {"windows-1254", "a\x81", 1},  // a byte the code page leaves unassigned
      {"ISO-8859-3", "ab\xA5", 2},
  };
  for (const Case& c : cases) {
    size_t bad = 99;
    EXPECT_EQ(Decoded(c.label, c.bytes, &bad), "<invalid>") << c.label;
    EXPECT_EQ(bad, c.offset) << c.label;
  }
  // The replacement character itself is valid UTF-8.
  EXPECT_EQ(Decoded("utf-8", "\xEF\xBF\xBD"), "\xEF\xBF\xBD");
}

TEST(CodePageTest, UnknownNamesAreNotGuessed) {
  for (const char* label :
       {"koi8-r", "shift_jis", "iso-8859-10", "windows-1259", "", "utf-32", "windows-125", "latin"})
    EXPECT_EQ(Decoded(label, "x"), "<unknown>") << label;
}

}  // namespace
