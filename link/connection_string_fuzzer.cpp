// Any text as the settings' connection string: the translation must not
// fail, must never emit a key twice and must never let a value break out of
// its braces; the display form must never show a password.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "link/baglanmodul.h"
#include "link/connection_string.h"
#include "link/password_masking.h"
#include "utilities/outside_text.h"

namespace {

// Splits an ODBC connection string strictly into its keys (lower case) and
// values; aborts when a braced value does not close where it must or a key
// repeats. FreeTDS reads an unbraced value up to the next ';', so for it a
// '}' may stand unbraced. With `parses`, says false there instead.
std::map<std::string, std::string> CheckOdbcString(const std::string& text, bool freetds,
                                                   bool* parses = nullptr) {
  std::map<std::string, std::string> keys;
  const auto fail = [&] {
    if (!parses) std::abort();
    *parses = false;
  };
  size_t i = 0;
  while (i < text.size()) {
    const size_t eq = text.find('=', i);
    if (eq == std::string::npos) {
      fail();
      return keys;
    }
    std::string key = text.substr(i, eq - i);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key.empty() || key.find(';') != std::string::npos || keys.count(key)) {
      fail();
      return keys;
    }
    i = eq + 1;
    const size_t value_begin = i;
    if (i < text.size() && text[i] == '{') {
      ++i;
      for (;;) {
        if (i >= text.size()) {  // never closed
          fail();
          return keys;
        }
        if (text[i] == '}') {
          if (i + 1 < text.size() && text[i + 1] == '}') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      if (i < text.size() && text[i] != ';') {  // text after the brace
        fail();
        return keys;
      }
    } else {
      const size_t end = text.find(';', i);
      const std::string value = text.substr(i, end == std::string::npos ? end : end - i);
      if (value.find_first_of(freetds ? "{" : "{}") != std::string::npos) {
        fail();
        return keys;
      }
      i = end == std::string::npos ? text.size() : end;
    }
    keys[key] = text.substr(value_begin, i - value_begin);
    if (i < text.size()) ++i;  // ';'
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string settings(reinterpret_cast<const char*>(data), size);
  std::string lower = settings;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A string that names an ODBC driver or data source is passed on as written.
  const bool passed_on =
      lower.find("driver") != std::string::npos || lower.find("dsn") != std::string::npos;
  for (const char* driver : {"FreeTDS", "ODBC Driver 18 for SQL Server"}) {
    if (passed_on) break;
    OdbcConnectionString out;
    const std::string oledb = baglanmodul::ServerModeConnectionString(settings);
    if (!TranslateConnectionString(oledb, driver, &out).ok()) continue;
    const bool freetds = std::string(driver) == "FreeTDS";
    const auto keys = CheckOdbcString(out.text, freetds);
    // The password, when one was emitted, is masked in the display form. A
    // value that holds what reads as another password key is masked more
    // widely, which may change the display's shape: it must then still not
    // show the password as emitted.
    if (keys.count("pwd")) {
      // The display is outside text in a line: read without its marks.
      const std::string display = Unmarked(out.display);
      bool parses = true;
      const auto shown = CheckOdbcString(display, freetds, &parses);
      if (parses && shown.count("pwd") && shown.at("pwd") != "***") std::abort();
      const std::string& pwd = keys.at("pwd");
      const std::string shown_as = "PWD=" + pwd + ";";
      if (pwd != "{}" && pwd != "***" && (display + ";").find(shown_as) != std::string::npos)
        std::abort();
    }
  }
  (void)MaskPasswords(settings);
  return 0;
}
