#include "config/settings.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "utilities/atomic_file.h"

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

}  // namespace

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

std::string LoadSettings(const std::string& path, std::string* refusal) {
  std::string bytes;
  FileError error;
  if (!ReadWholeFile(path, &bytes, &error)) {
    if (refusal && !error.missing)
      *refusal = "the settings file " + path + " is not read: " + error.description;
    return "";
  }
  return ConnectionTextOf(bytes);
}

std::string ConnectionTextOf(const std::string& document) {
  pugi::xml_document parsed;
  const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                           pugi::parse_pi | pugi::parse_doctype;
  // A file that does not load as a whole counts as a document without children.
  if (!parsed.load_buffer(document.data(), document.size(), options)) return "";
  std::string text;
  // The second top-level node: the root element when the file starts with an
  // XML declaration.
  const pugi::xml_node second = parsed.first_child().next_sibling();
  if (second) ScanForConnectionString(second, &text);
  return DecodeXmlEscapes(text);
}
