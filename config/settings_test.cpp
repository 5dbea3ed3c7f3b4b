#include "config/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"
#include "utilities/atomic_file.h"

namespace {

class SettingsTest : public testing::Test {
 protected:
  std::string Write(const std::string& bytes) {
    const std::string path = dir_.File("KeloSettings.txt");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  TempDir dir_;
};

const char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

TEST_F(SettingsTest, FindsTheConnectionStringAsThePosReadsIt) {
  struct Case {
    const char* what;
    std::string file;
    std::string expected;
  } cases[] = {
      {"descendant of the root",
       std::string(kDecl) + "<Settings><Db><ConnectionString>Data Source=srv;Initial Catalog=pos"
                            "</ConnectionString></Db></Settings>",
       "Data Source=srv;Initial Catalog=pos"},
      {"escapes decoded",
       std::string(kDecl) + "<S><ConnectionString>Password=a&amp;b&lt;c&gt;&quot;&apos;&#x15F;&#"
                            "351;</ConnectionString></S>",
       "Password=a&b<c>\"'şş"},
      {"the later element wins",
       std::string(kDecl) +
           "<S><ConnectionString>first</ConnectionString><X><ConnectionString>second"
           "</ConnectionString></X></S>",
       "second"},
      {"the root itself", std::string(kDecl) + "<ConnectionString>root</ConnectionString>", "root"},
      {"nested markup stays, inner tags go",
       std::string(kDecl) + "<S><ConnectionString>a<b>c</b>d</ConnectionString></S>", "a<b>c</b>d"},
      {"with attributes",
       std::string(kDecl) + "<S><ConnectionString id=\"1\">x=1</ConnectionString></S>", ""},
      {"other letter case", std::string(kDecl) + "<S><connectionstring>x=1</connectionstring></S>",
       ""},
      {"self-closing", std::string(kDecl) + "<S><ConnectionString/></S>", ""},
      {"no declaration: the root is the only top-level node",
       "<S><ConnectionString>x=1</ConnectionString></S>", ""},
      {"a comment takes the second place",
       std::string(kDecl) + "<!-- c --><S><ConnectionString>x=1</ConnectionString></S>", ""},
      {"malformed", std::string(kDecl) + "<S><ConnectionString>x=1</ConnectionString>", ""},
      {"byte order mark",
       "\xEF\xBB\xBF" + std::string(kDecl) + "<S><ConnectionString>bom=1</ConnectionString></S>",
       "bom=1"},
      {"nested elements: the inner one comes later",
       std::string(kDecl) +
           "<S><ConnectionString>a<ConnectionString>b</ConnectionString>c</ConnectionString></S>",
       "b"},
      {"a later one with attributes is passed over",
       std::string(kDecl) + "<S><ConnectionString>x</ConnectionString><ConnectionString id=\"1\">"
                            "y</ConnectionString></S>",
       "x"},
      {"not XML at all", "\x01\x02 garbage <<<", ""},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadSettings(Write(c.file)), c.expected) << c.what;
}

TEST_F(SettingsTest, ReadsUtf16Files) {
  const std::string text = std::string(kDecl) + "<S><ConnectionString>Ş=1</ConnectionString></S>";
  std::string bytes = "\xFF\xFE";  // little-endian byte order mark
  for (char16_t ch : std::u16string(u"<?xml version=\"1.0\" encoding=\"utf-16\"?>"
                                    u"<S><ConnectionString>\u015E=1</ConnectionString></S>")) {
    bytes += static_cast<char>(ch & 0xFF);
    bytes += static_cast<char>(ch >> 8);
  }
  EXPECT_EQ(LoadSettings(Write(bytes)), "Ş=1");
}

TEST_F(SettingsTest, MissingFileGivesTheEmptyText) {
  std::string refusal;
  EXPECT_EQ(LoadSettings(dir_.File("absent.txt"), &refusal), "");
  EXPECT_EQ(refusal, "");  // nothing to say: the POS may not have written it yet
}

TEST_F(SettingsTest, FilesNoPosWritesAreRefusedWithAReason) {
  std::string refusal;
  EXPECT_EQ(LoadSettings(dir_.path(), &refusal), "");  // a folder
  EXPECT_NE(refusal.find("not a regular file"), std::string::npos) << refusal;
  const std::string element = "<ConnectionString>x=1</ConnectionString>";
  const std::string padding(kLargestReadFile, ' ');
  refusal.clear();
  EXPECT_EQ(LoadSettings(Write(std::string(kDecl) + "<S>" + element + padding + "</S>"), &refusal),
            "");
  EXPECT_NE(refusal.find("larger than 1024 KiB"), std::string::npos) << refusal;
}

// Each element nested in the last: serializing each would take quadratic time.
TEST_F(SettingsTest, ManyNestedElementsAreReadWhole) {
  std::string file = kDecl;
  const int depth = 25000;  // 950 KB
  for (int i = 0; i < depth; ++i) file += "<ConnectionString>x";
  for (int i = 0; i < depth; ++i) file += "</ConnectionString>";
  EXPECT_EQ(LoadSettings(Write(file)), "x");
}

TEST_F(SettingsTest, DeepNestingDoesNotExhaustTheStack) {
  std::string file = kDecl;
  const int depth = 100000;  // 700 KB, within the largest file read
  for (int i = 0; i < depth; ++i) file += "<a>";
  file += "<ConnectionString>deep</ConnectionString>";
  for (int i = 0; i < depth; ++i) file += "</a>";
  EXPECT_EQ(LoadSettings(Write(file)), "deep");
}

}  // namespace
