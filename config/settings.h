// The POS settings file: an XML document that may hold the database
// connection string in a ConnectionString element.
#ifndef CONFIG_SETTINGS_H_
#define CONFIG_SETTINGS_H_

#include <string>

namespace pugi {
class xml_node;
}

// Where the POS keeps its settings file on this platform.
std::string DefaultSettingsPath();

// The content of the last <ConnectionString> element found by the scan that
// starts at the document's second top-level node, with its tags removed and
// its XML escapes decoded; the empty text when the file is missing,
// unreadable or malformed, or holds no such element. A file that exists but
// is not read (unreadable, not a regular file, too large) sets `refusal` to
// a line that says why.
std::string LoadSettings(const std::string& path, std::string* refusal = nullptr);

// The same for the settings document given as its bytes.
std::string ConnectionTextOf(const std::string& document);

// Scans `node` and its descendants, a node before its children, and leaves
// in `text` the markup of the last element whose serialized form starts with
// "<ConnectionString>", all ConnectionString tags removed. `text` keeps its
// value when nothing is found, tags removed.
void ScanForConnectionString(const pugi::xml_node& node, std::string* text);

// `text` with the five XML entities and numeric character references decoded.
std::string DecodeXmlEscapes(const std::string& text);

#endif  // CONFIG_SETTINGS_H_
