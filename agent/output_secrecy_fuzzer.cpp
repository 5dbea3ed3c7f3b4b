// Any text as the settings' connection string: whatever line carries it, or
// a driver message echoing it, leaves the agent with none of the texts any
// reading of it takes as a password, no control character, and a bounded length.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/line_scrubber.h"
#include "database/baglanmodul.h"
#include "database/connection_string.h"
#include "database/password_masking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string settings(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> readings = PasswordReadings(settings);
  OdbcConnectionString odbc;
  // A string that does not translate still has its lines scrubbed.
  (void)TranslateConnectionString(baglanmodul::ServerModeConnectionString(settings), "FreeTDS",
                                  &odbc);
  LineScrubber scrubber;
  scrubber.Keep(readings);
  scrubber.Keep(PasswordReadings(odbc.text));
  for (const std::string& line :
       {"connection string: " + MaskPasswords(settings), "driver said: " + settings,
        "cannot connect to " + odbc.display}) {
    const std::string clean = scrubber.Clean(line);
    // The notice is the agent's own text; a short password may well be in it.
    if (clean == kWithheldLine) continue;
    if (clean.size() > kLongestLine + 3) std::abort();
    for (const std::string& reading : readings)
      if (clean.find(reading) != std::string::npos) std::abort();
    for (char c : clean)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }
  return 0;
}
