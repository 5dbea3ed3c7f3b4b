#include "config/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"
#include "utilities/atomic_file.h"
#include "utilities/outside_text.h"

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
  for (const Case& c : cases)
    EXPECT_EQ(LoadSettings(Write(c.file)).connection_text, c.expected) << c.what;
}

TEST_F(SettingsTest, ReadsUtf16Files) {
  const std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"utf-16\"?>"
      u"<S><ConnectionString>\u015E=1</ConnectionString></S>";
  for (const bool little : {true, false}) {
    for (const bool mark : {true, false}) {
      std::string bytes = !mark ? "" : little ? "\xFF\xFE" : "\xFE\xFF";
      for (char16_t ch : text) {
        const char low = static_cast<char>(ch & 0xFF), high = static_cast<char>(ch >> 8);
        bytes += little ? low : high;
        bytes += little ? high : low;
      }
      EXPECT_EQ(LoadSettings(Write(bytes)).connection_text, "Ş=1") << little << mark;
    }
  }
}

// The POS's reader honours the declared encoding, and so must the agent:
// Turkish letters of a password survive in each.
TEST_F(SettingsTest, ReadsTheEncodingTheFileDeclares) {
  const std::string element =
      "<S><ConnectionString>Password=\xDE\x69\x66re_\xDD\xE7\xFD\xF0"
      "</ConnectionString></S>";
  for (const char* declared :
       {"windows-1254", "WINDOWS-1254", "ISO-8859-9", "iso-8859-9", "latin5", "cp1254"}) {
    for (const char* quote : {"\"", "'"}) {
      const std::string file = std::string("<?xml version=\"1.0\" encoding=") + quote + declared +
                               quote + " standalone=\"yes\"?>\r\n" + element;
      const LoadedSettings loaded = LoadSettings(Write(file));
      EXPECT_EQ(loaded.connection_text, "Password=Şifre_İçığ") << declared;
      EXPECT_TRUE(loaded.refusal.ok()) << declared << ": " << loaded.refusal.ToString();
      EXPECT_FALSE(loaded.undecodable) << declared;
    }
  }
}

// Nothing is guessed: a file that is not in its declared encoding, or in
// one the agent does not know, is refused with a line that says where, and
// shows none of its bytes.
TEST_F(SettingsTest, TextThatDoesNotDecodeIsRefusedWithAReason) {
  const std::string turkish = "Password=\xDE\x69\x66re_\xDD\xE7\xFD\xF0";
  struct Case {
    const char* what;
    std::string file;
    std::string reason;
  } cases[] = {
      {"windows-1254 without a declaration",
       "<S>\r\n<ConnectionString>" + turkish + "</ConnectionString></S>",
       "its line 2 holds bytes that are not UTF-8 (a file without an encoding declaration or "
       "byte order mark is read as UTF-8)"},
      {"windows-1254 declared as UTF-8",
       std::string(kDecl) + "\n<S>\n<ConnectionString>" + turkish + "</ConnectionString></S>",
       "its line 3 holds bytes that are not UTF-8"},
      {"a byte windows-1254 leaves unassigned",
       "<?xml version=\"1.0\" encoding=\"windows-1254\"?><S><ConnectionString>Password=a\x81"
       "</ConnectionString></S>",
       "its line 1 holds bytes that are not WINDOWS-1254"},
      {"an encoding the agent does not know",
       "<?xml version=\"1.0\" encoding=\"koi8-r\"?><S><ConnectionString>x=1</ConnectionString>"
       "</S>",
       "its XML declaration names the encoding \"koi8-r\", which the agent does not read (it "
       "reads UTF-8, UTF-16, windows-1250 to windows-1258, ISO-8859-1 to ISO-8859-9 and "
       "ISO-8859-15)"},
      {"a name that is no encoding's",
       "<?xml version=\"1.0\" encoding=\"Password=secret\"?><S></S>",
       "its XML declaration names an encoding, which the agent does not read"},
      {"UTF-16 with a lone surrogate", std::string("\xFF\xFE<\0S\0>\0\n\0\x00\xDC", 12),
       "its line 2 holds bytes that are not UTF-16LE"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.file);
    const LoadedSettings loaded = LoadSettings(path);
    const std::string refusal = Unmarked(loaded.refusal.message());
    EXPECT_EQ(loaded.connection_text, "") << c.what;
    EXPECT_TRUE(loaded.undecodable) << c.what;
    EXPECT_TRUE(loaded.refusal.IsUsage()) << c.what;
    EXPECT_EQ(refusal.rfind("the settings file " + path + " is not read: " + c.reason, 0), 0u)
        << c.what << ": " << refusal;
    EXPECT_EQ(refusal.find("secret"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
  }
}

TEST_F(SettingsTest, MissingFileGivesTheEmptyText) {
  const LoadedSettings loaded = LoadSettings(dir_.File("absent.txt"));
  EXPECT_EQ(loaded.connection_text, "");
  // Nothing to say: the POS may not have written it yet.
  EXPECT_TRUE(loaded.refusal.ok()) << loaded.refusal.ToString();
  EXPECT_FALSE(loaded.undecodable);
}

TEST_F(SettingsTest, FilesNoPosWritesAreRefusedWithAReason) {
  const LoadedSettings folder = LoadSettings(dir_.path());
  EXPECT_EQ(folder.connection_text, "");
  EXPECT_NE(folder.refusal.message().find("not a regular file"), std::string::npos)
      << folder.refusal.ToString();
  const std::string element = "<ConnectionString>x=1</ConnectionString>";
  const std::string padding(kLargestReadFile, ' ');
  const LoadedSettings large =
      LoadSettings(Write(std::string(kDecl) + "<S>" + element + padding + "</S>"));
  EXPECT_EQ(large.connection_text, "");
  EXPECT_NE(large.refusal.message().find("larger than 1024 KiB"), std::string::npos)
      << large.refusal.ToString();
  // The file's text is not in question: the agent may read it once it can.
  EXPECT_FALSE(folder.undecodable);
  EXPECT_FALSE(large.undecodable);
}

// Each element nested in the last: serializing each would take quadratic time.
TEST_F(SettingsTest, ManyNestedElementsAreReadWhole) {
  std::string file = kDecl;
  const int depth = 25000;  // 950 KB
  for (int i = 0; i < depth; ++i) file += "<ConnectionString>x";
  for (int i = 0; i < depth; ++i) file += "</ConnectionString>";
  EXPECT_EQ(LoadSettings(Write(file)).connection_text, "x");
}

TEST_F(SettingsTest, DeepNestingDoesNotExhaustTheStack) {
  std::string file = kDecl;
  const int depth = 100000;  // 700 KB, within the largest file read
  for (int i = 0; i < depth; ++i) file += "<a>";
  file += "<ConnectionString>deep</ConnectionString>";
  for (int i = 0; i < depth; ++i) file += "</a>";
  EXPECT_EQ(LoadSettings(Write(file)).connection_text, "deep");
}

}  // namespace
