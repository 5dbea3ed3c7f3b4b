#include "config/settings.h"

#include <pugixml.hpp>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "utilities/atomic_file.h"
#include "utilities/code_page.h"
#include "utilities/outside_text.h"

namespace {

const char kOpenTag[] = "<ConnectionString>";
const char kCloseTag[] = "</ConnectionString>";

// In one pass: erasing in place would cost quadratic time.
void RemoveAll(std::string* text, const std::string& what) {
  std::string out;
  size_t from = 0;
  for (size_t at = text->find(what); at != std::string::npos; at = text->find(what, from)) {
    out.append(*text, from, at - from);
    from = at + what.size();
  }
  out.append(*text, from, std::string::npos);
  *text = std::move(out);
}

// The node's markup with all its content, as written by the serializer.
std::string Serialize(const pugi::xml_node& node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

void AppendUtf8(unsigned long cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The value of the encoding declaration of an XML declaration at the start
// of `document`; empty when there is none.
std::string DeclaredEncoding(const std::string& document) {
  if (document.compare(0, 5, "<?xml") != 0) return "";
  const std::string declaration = document.substr(0, document.find("?>"));
  size_t at = declaration.find("encoding");
  if (at == std::string::npos) return "";
  at = declaration.find_first_not_of(" \t\r\n", at + 8);
  if (at == std::string::npos || declaration[at] != '=') return "";
  at = declaration.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string::npos || (declaration[at] != '"' && declaration[at] != '\'')) return "";
  const size_t end = declaration.find(declaration[at], at + 1);
  return end == std::string::npos ? "" : declaration.substr(at + 1, end - at - 1);
}

// XML's own rule for an encoding's name, which keeps any other text out of
// what the agent writes.
bool IsEncodingName(const std::string& name) {
  if (name.empty() || name.size() > 40 || !std::isalpha(static_cast<unsigned char>(name[0])))
    return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
      return false;
  return true;
}

}  // namespace

Status DecodeSettings(const std::string& document, std::string* text) {
  // A byte order mark decides; then UTF-16's "<?" without one; then the
  // declaration; a document with none of them is UTF-8, as XML says.
  code_page::Encoding encoding;
  size_t skip = 0;
  if (document.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    code_page::Find("utf-8", &encoding);
    skip = 3;
  } else if (document.compare(0, 2, "\xFF\xFE") == 0 ||
             document.compare(0, 4, std::string("<\0?\0", 4)) == 0) {
    code_page::Find("utf-16le", &encoding);
    skip = document[0] == '<' ? 0 : 2;
  } else if (document.compare(0, 2, "\xFE\xFF") == 0 ||
             document.compare(0, 4, std::string("\0<\0?", 4)) == 0) {
    code_page::Find("utf-16be", &encoding);
    skip = document[0] == '\0' ? 0 : 2;
  } else {
    const std::string declared = DeclaredEncoding(document);
    // A declaration of UTF-16 in single bytes is read as UTF-8, as before.
    code_page::Encoding named;
    const bool known = declared.empty() || code_page::Find(declared, &named);
    if (!known) {
      return Status::Usage(
          "settings file",
          "its XML declaration names " +
              (IsEncodingName(declared) ? "the encoding \"" + Outside(declared) + "\""
                                        : "an encoding") +
              ", which the agent does not read (it reads " + code_page::kKnownEncodings + ")");
    }
    if (!declared.empty() && named.kind == code_page::Kind::kSingleByte)
      encoding = named;
    else
      code_page::Find("utf-8", &encoding);
  }
  const std::string bytes = document.substr(skip);
  size_t bad = 0;
  if (!code_page::ToUtf8(bytes, encoding, text, &bad)) {
    // Where, not what: the bytes may be the password's.
    const bool wide =
        encoding.kind == code_page::Kind::kUtf16Le || encoding.kind == code_page::Kind::kUtf16Be;
    const size_t low = encoding.kind == code_page::Kind::kUtf16Be ? 1 : 0;
    size_t line = 1;
    for (size_t i = 0; i + low < bad; i += wide ? 2 : 1)
      if (bytes[i + low] == '\n' && (!wide || bytes[i + 1 - low] == '\0')) ++line;
    return Status::Usage(
        "settings file",
        "its line " + std::to_string(line) + " holds bytes that are not " + encoding.name +
            (encoding.kind == code_page::Kind::kUtf8 && DeclaredEncoding(document).empty()
                 ? " (a file without an encoding declaration or byte order mark is read as "
                   "UTF-8)"
                 : ""));
  }
  return Status::Ok();
}

void ScanForConnectionString(const pugi::xml_node& node, std::string* text) {
  // Depth first, a node before its children; an explicit stack keeps a
  // deeply nested file from exhausting the call stack.
  std::vector<pugi::xml_node> pending = {node};
  // Only an element of this name can serialize to a text that starts with
  // the opening tag. Serializing each of them would cost quadratic time when
  // they nest, so only the last that does is kept.
  std::vector<pugi::xml_node> named;
  while (!pending.empty()) {
    const pugi::xml_node current = pending.back();
    pending.pop_back();
    if (current.type() == pugi::node_element && std::string(current.name()) == "ConnectionString")
      named.push_back(current);
    std::vector<pugi::xml_node> children(current.begin(), current.end());
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
  // Only one without attributes and with content serializes to a text that
  // starts with the opening tag: the others are passed over unserialized.
  for (auto it = named.rbegin(); it != named.rend(); ++it) {
    if (it->first_attribute() || !it->first_child()) continue;
    const std::string markup = Serialize(*it);
    if (markup.compare(0, sizeof kOpenTag - 1, kOpenTag) == 0) {
      *text = markup;
      break;
    }
  }
  RemoveAll(text, kOpenTag);
  RemoveAll(text, kCloseTag);
}

std::string DecodeXmlEscapes(const std::string& text) {
  static const struct {
    const char* entity;
    char ch;
  } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    bool decoded = false;
    for (const auto& named : kNamed) {
      if (text.compare(i, std::char_traits<char>::length(named.entity), named.entity) == 0) {
        out += named.ch;
        i += std::char_traits<char>::length(named.entity);
        decoded = true;
        break;
      }
    }
    if (!decoded && text.compare(i, 2, "&#") == 0) {
      const size_t end = text.find(';', i);
      const bool hex = i + 2 < text.size() && (text[i + 2] == 'x' || text[i + 2] == 'X');
      const size_t digits = i + (hex ? 3 : 2);
      if (end != std::string::npos && end > digits && end - digits <= 8) {
        const std::string number = text.substr(digits, end - digits);
        char* stop = nullptr;
        const unsigned long cp = std::strtoul(number.c_str(), &stop, hex ? 16 : 10);
        if (*stop == '\0' && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
          AppendUtf8(cp, &out);
          i = end + 1;
          decoded = true;
        }
      }
    }
    if (!decoded) out += text[i++];
  }
  return out;
}

LoadedSettings LoadSettings(const std::string& path) {
  LoadedSettings loaded;
  std::string bytes;
  if (const Status read = ReadWholeFile(path, &bytes); !read.ok()) {
    if (!read.IsFileMissing())
      loaded.refusal = read.Of("settings file")
                           .Saying("the settings file " + path + " is not read: " + read.message());
    return loaded;
  }
  if (const Status decoded = ConnectionTextOf(bytes, &loaded.connection_text); !decoded.ok()) {
    loaded.refusal = Status::Usage(
        "settings file", "the settings file " + path + " is not read: " + decoded.message());
    loaded.undecodable = true;
  }
  return loaded;
}

Status ConnectionTextOf(const std::string& document, std::string* text) {
  text->clear();
  std::string utf8;
  if (const Status decoded = DecodeSettings(document, &utf8); !decoded.ok()) return decoded;
  pugi::xml_document parsed;
  const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                           pugi::parse_pi | pugi::parse_doctype;
  // A file that does not load as a whole counts as a document without
  // children. The text is UTF-8 now, whatever its declaration says.
  if (!parsed.load_buffer(utf8.data(), utf8.size(), options, pugi::encoding_utf8))
    return Status::Ok();
  std::string markup;
  // The second top-level node: the root element when the file starts with an
  // XML declaration.
  const pugi::xml_node second = parsed.first_child().next_sibling();
  if (second) ScanForConnectionString(second, &markup);
  *text = DecodeXmlEscapes(markup);
  return Status::Ok();
}
