// The POS settings file: an XML document that may hold the database
// connection string in a ConnectionString element.
#ifndef CONFIG_SETTINGS_H_
#define CONFIG_SETTINGS_H_

#include <string>

#include "utilities/status.h"

namespace pugi {
class xml_node;
}

// Where the POS keeps its settings file on this platform.
std::string DefaultSettingsPath();

// What the settings file gave the agent.
struct LoadedSettings {
  // The content of the last <ConnectionString> element found by the scan
  // that starts at the document's second top-level node, with its tags
  // removed and its XML escapes decoded; the empty text when the file is
  // missing, unreadable or malformed, or holds no such element.
  std::string connection_text;
  // A usage failure of the "settings file" whose message says why when a
  // file that exists is not read (unreadable, not a regular file, too large,
  // or its text not known); ok otherwise.
  Status refusal;
  // The file's bytes do not decode in its encoding, or its encoding is not known.
  bool undecodable = false;
};

// Reads the settings file at `path`.
LoadedSettings LoadSettings(const std::string& path);

// The same for the settings document given as its bytes, the text in
// `text`; a usage failure that says why when its bytes do not decode.
Status ConnectionTextOf(const std::string& document, std::string* text);

// The document as UTF-8 in `text`, from the encoding its byte order mark or
// XML declaration names (UTF-8 when neither does); a usage failure with the
// reason when it does not decode, naming where the bytes go wrong but never
// what they are.
Status DecodeSettings(const std::string& document, std::string* text);

// Scans `node` and its descendants, a node before its children, and leaves
// in `text` the markup of the last element whose serialized form starts with
// "<ConnectionString>", all ConnectionString tags removed. `text` keeps its
// value when nothing is found, tags removed.
void ScanForConnectionString(const pugi::xml_node& node, std::string* text);

// `text` with the five XML entities and numeric character references decoded.
std::string DecodeXmlEscapes(const std::string& text);

#endif  // CONFIG_SETTINGS_H_
