#include "utilities/ayarmodul.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "testing/temp_dir.h"
#include "utilities/atomic_file.h"
#include "utilities/list_text.h"

namespace {

class AyarmodulTest : public testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  TempDir dir_;
};

const char kIni[] =
    "; settings of the till\r\n"
    "[Printer]\r\n"
    "Port=COM1\r\n"
    "  Copies  =  2  \r\n"
    "Title=\"  Mutfak  \"\r\n"
    "Quote='single'\r\n"
    "Half=\"open\r\n"
    "\r\n"
    "[printer]\r\n"
    "Port=second section of the same name\r\n"
    "[ Kitchen ]\r\n"
    "Screen=Ekran 2\r\n";

TEST_F(AyarmodulTest, ReadsProfileValuesAsTheSystemFunctionDoes) {
  const std::string file = Write("till.ini", kIni);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Printer", "Port", "COM1"},
      {"PRINTER", "port", "COM1"},         // letter case does not matter
      {" Printer ", " Copies ", "2"},      // blanks around names and values
      {"Printer", "Title", "  Mutfak  "},  // quotes keep the blanks inside
      {"Printer", "Quote", "single"},
      {"Printer", "Half", "\"open"},  // unmatched quotes stay
      {"Kitchen", "Screen", "Ekran 2"},
      {"Printer", "Missing", ""},
      {"Missing", "Port", ""},
      {"Printer", "; settings of the till", ""},  // comments are no keys
  };
  for (const Case& c : cases)
    EXPECT_EQ(ayarmodul::ReadProfileValue(c.section, c.key, file), c.expected)
        << c.section << "/" << c.key;
  EXPECT_EQ(ayarmodul::ReadProfileValue("Printer", "Port", dir_.File("absent.ini")), "");
}

TEST_F(AyarmodulTest, CutsLongValuesTo254Characters) {
  const std::string long_value(300, 'x');
  const std::string file =
      Write("long.ini", "[S]\nK=" + long_value + "\nU=" + std::string(300, 'x') + "ş\n");
  EXPECT_EQ(ayarmodul::ReadProfileValue("S", "K", file), long_value.substr(0, 254));
  EXPECT_EQ(ayarmodul::ReadProfileValue("S", "U", file).size(), 254u);
}

TEST_F(AyarmodulTest, WritesProfileValuesKeepingEveryOtherLine) {
  const std::string file = Write("w.ini", "; till settings\r\n[A]\r\nk=1\r\nm=2\r\n[B]\r\nx=1\r\n");
  ayarmodul::WriteProfileValue("a", "K", "9", file);    // an existing key
  ayarmodul::WriteProfileValue("A", "n", "2", file);    // a new key
  ayarmodul::WriteProfileValue("C", "y", "new", file);  // a new section
  const struct {
    const char *section, *key, *value;
  } expected[] = {
      {"A", "k", "9"}, {"A", "m", "2"}, {"A", "n", "2"}, {"B", "x", "1"}, {"C", "y", "new"}};
  for (const auto& e : expected)
    EXPECT_EQ(ayarmodul::ReadProfileValue(e.section, e.key, file), e.value) << e.key;
  EXPECT_NE(ReadFile(file).find("; till settings"), std::string::npos) << ReadFile(file);
}

TEST_F(AyarmodulTest, WritingCreatesAMissingFileThatKeepsEveryCharacter) {
  const std::string file = dir_.File("new.ini");
  ayarmodul::WriteProfileValue("Kitchen", "Screen", "Ekran Ğ — 😀", file);
  ayarmodul::WriteProfileValue("Kitchen", "Ad", "Çorba", file);
  EXPECT_EQ(ayarmodul::ReadProfileValue("Kitchen", "Screen", file), "Ekran Ğ — 😀");
  EXPECT_EQ(ayarmodul::ReadProfileValue("KITCHEN", "ad", file), "Çorba");
}

TEST_F(AyarmodulTest, LoadsListFieldsInFreeFormat) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {"a,b,\"c d\"\r\n", {"a", "b", "c d"}},
      {"\"x, y\",z\r\nÇay\r\n", {"x, y", "z", "Çay"}},
      {"  padded  ,\"quoted\"  \nlast", {"padded", "quoted", "last"}},
      {"a,\r\n\r\nb", {"a", "", "", "b"}},
      {"\"never closed\nnext", {"never closed", "next"}},  // a line ends any field
      {"\xEF\xBB\xBF"
       "bom\r\n",
       {"bom"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list = {"kept"};
    ayarmodul::LoadListFromFile(list, Write("list.txt", c.text));
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(list, expected) << c.text;
  }
  std::vector<std::string> list;
  ayarmodul::LoadListFromFile(list, dir_.File("absent.txt"));
  EXPECT_TRUE(list.empty());
  // A file larger than any list a person keeps is not read at all.
  ayarmodul::LoadListFromFile(list, Write("huge.txt", std::string(kLargestReadFile + 1, 'x')));
  EXPECT_TRUE(list.empty());
  // One long line of quoted fields, the shape that once took quadratic time.
  std::string line;
  for (int i = 0; i < 100000; ++i) line += "\"q\",";
  ayarmodul::LoadListFromFile(list, Write("long.txt", line));
  EXPECT_EQ(list.size(), 100001u);  // the comma at the end ends one more, empty field
}

TEST_F(AyarmodulTest, SavedListsReadBackAsTheyWere) {
  const std::vector<std::string> items = {"Çorba", "a,b", " padded ", "", "plain"};
  const std::string file = dir_.File("saved.txt");
  ayarmodul::SaveListToFile(items, file);
  EXPECT_EQ(ReadFile(file), "Çorba\r\n\"a,b\"\r\n\" padded \"\r\n\r\nplain\r\n");
  std::vector<std::string> loaded;
  ayarmodul::LoadListFromFile(loaded, file);
  EXPECT_EQ(loaded, items);
}

TEST_F(AyarmodulTest, SavingAnEmptyListLeavesTheFileAlone) {
  const std::string absent = dir_.File("none.txt");
  ayarmodul::SaveListToFile({}, absent);
  EXPECT_FALSE(std::ifstream(absent).good());
  const std::string existing = Write("old.txt", "old\r\n");
  ayarmodul::SaveListToFile({}, existing);
  EXPECT_EQ(ReadFile(existing), "old\r\n");
}

TEST_F(AyarmodulTest, SavingIntoAMissingFolderShowsTheError) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows shows this error in a message box";
#endif
  testing::internal::CaptureStderr();
  ayarmodul::SaveListToFile({"a"}, dir_.File("no/such/folder/list.txt"));
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(shown, ayarmodul::WriteListErrorText(ENOENT, std::strerror(ENOENT)) + "\n");
  EXPECT_EQ(shown.rfind("Error In WriteList\r\r2 - ", 0), 0u) << shown;
}

}  // namespace
