// Any text as the settings' connection string: every line the agent writes
// of it leaves with no password that the agent's own parser reads in it (as
// a password key's value, or, when long enough to be told from chance, as a
// word), no control character, and a bounded length.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/line_scrubber.h"
#include "link/baglanmodul.h"
#include "link/connection_string.h"
#include "link/connection_string_pairs.h"
#include "link/password_masking.h"
#include "utilities/ascii.h"
#include "utilities/outside_text.h"
#include "utilities/utf8.h"

namespace {

// The values the agent connects with as passwords, as its own parser reads
// them; never the scrubber's readings, which could only confirm themselves.
void AddPasswords(const std::string& text, std::vector<std::string>* passwords) {
  std::vector<ConnectionStringPair> pairs;
  if (!ParseConnectionString(text, &pairs).ok()) return;
  for (const ConnectionStringPair& pair : pairs) {
    const std::string key = AsciiLower(pair.key);
    if ((key == "password" || key == "pwd") && !pair.value.empty())
      passwords->push_back(pair.value);
  }
}

bool IsWordByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) || c == '_';
}

// How often `line` shows `password` where it could not be chance: as the
// value of a "PWD=" or "Password=" key, or, six characters or more long, as
// a word.
int Shows(const std::string& line, const std::string& password) {
  int shown = 0;
  const std::string lower = AsciiLower(line);
  for (const std::string key : {"pwd=", "password="})
    for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
      const size_t value = at + key.size();
      const size_t end = std::min(line.find(';', value), line.size());
      if (line.compare(value, end - value, password) == 0) ++shown;
    }
  if (utf8::Length(password) < 6) return shown;
  for (size_t at = line.find(password); at != std::string::npos; at = line.find(password, at + 1)) {
    const size_t end = at + password.size();
    if ((at == 0 || !IsWordByte(line[at - 1]) || !IsWordByte(password.front())) &&
        (end == line.size() || !IsWordByte(line[end]) || !IsWordByte(password.back())))
      ++shown;
  }
  return shown;
}

// The agent's own words of `line`: what stays when its outside parts go.
std::string OwnWords(const std::string& line) {
  std::string own;
  for (const LinePart& part : SplitLine(line))
    own += part.outside ? std::string(" ") : WithoutControls(std::string(part.text));
  return own;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string settings(reinterpret_cast<const char*>(data), size);
  baglanmodul::Module module;
  module.SettingsConnectionText = settings;
  module.ChooseMode();
  const std::string oledb = module.ModeConnectionString();
  // As the agent does: the settings' readings at load, the attempt's at connect.
  LineScrubber scrubber;
  scrubber.Keep(PasswordReadings(settings));
  module.attempt.password_texts = PasswordReadings(oledb);
  OdbcConnectionString odbc;
  const Status translated = module.Translate(oledb, "FreeTDS", &odbc);
  scrubber.Keep(module.attempt.password_texts);

  std::vector<std::string> passwords;
  AddPasswords(oledb, &passwords);
  AddPasswords(odbc.text, &passwords);
  for (const std::string& line :
       {"connection string: " + module.attempt.display_connection_string,
        "link: " + module.attempt.protection,
        "cannot connect to " + module.attempt.display_connection_string + ": " +
            translated.Reason(),
        "driver said: " + Outside(odbc.text, OutsideKind::kDriverMessage)}) {
    const std::string clean = scrubber.Clean(line);
    // The notice is the agent's own text; a short password may well be in it.
    if (clean == kWithheldLine) continue;
    if (clean.size() > kLongestLine + 3) std::abort();
    // A password may be one of the agent's own words, which stay whole.
    const std::string own = OwnWords(line);
    for (const std::string& password : passwords)
      if (Shows(clean, password) > Shows(own, password)) std::abort();
    for (char c : clean)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }
  return 0;
}
