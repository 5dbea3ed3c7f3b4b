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
// a line that says why; one whose bytes do not decode in its encoding, or
// whose encoding is not known, also sets `undecodable`.
std::string LoadSettings(const std::string& path, std::string* refusal = nullptr,
                         bool* undecodable = nullptr);

// The same for the settings document given as its bytes; `undecodable`
// says why when its bytes do not decode.
std::string ConnectionTextOf(const std::string& document, std::string* undecodable = nullptr);

// The document as UTF-8, from the encoding its byte order mark or XML
// declaration names (UTF-8 when neither does); false with the reason in
// `why`, naming where the bytes go wrong but never what they are.
bool DecodeSettings(const std::string& document, std::string* text, std::string* why);

// Scans `node` and its descendants, a node before its children, and leaves
// in `text` the markup of the last element whose serialized form starts with
// "<ConnectionString>", all ConnectionString tags removed. `text` keeps its
// value when nothing is found, tags removed.
void ScanForConnectionString(const pugi::xml_node& node, std::string* text);

// `text` with the five XML entities and numeric character references decoded.
std::string DecodeXmlEscapes(const std::string& text);

#endif  // CONFIG_SETTINGS_H_
