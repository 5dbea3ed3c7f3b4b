#include "utilities/code_page.h"

#include "utilities/ascii.h"
#include "utilities/utf8.h"

namespace code_page {
namespace {

// Spellings in use for the same code page: "windows-1254", "cp1254",
// "iso-8859-9", "iso8859-9", "iso_8859-9", "latin5".
std::string Folded(const std::string& label) {
  std::string out;
  for (char c : AsciiLower(label))
    if (c != '-' && c != '_' && c != ' ') out += c;
  return out;
}

bool Utf8Checked(const std::string& bytes, std::string* text, size_t* bad_offset) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t at = i;
    // Decode gives U+FFFD, one byte on, for a malformed byte; the character
    // itself takes three.
    if (utf8::Decode(bytes, i) == 0xFFFD && i - at != 3) {
      *bad_offset = at;
      return false;
    }
  }
  *text = bytes;
  return true;
}

bool Utf16ToUtf8(const std::string& bytes, bool little_endian, std::string* text,
                 size_t* bad_offset) {
  std::string out;
  const auto unit = [&](size_t at) {
    const auto lo = static_cast<unsigned char>(bytes[at + (little_endian ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(bytes[at + (little_endian ? 1 : 0)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t cp = unit(i);
    if (cp >= 0xDC00 && cp <= 0xDFFF) break;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 3 >= bytes.size()) break;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) break;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    utf8::Append(cp, out);
  }
  if (i != bytes.size()) {
    *bad_offset = i;
    return false;
  }
  *text = std::move(out);
  return true;
}

}  // namespace

const char kKnownEncodings[] =
    "UTF-8, UTF-16, windows-1250 to windows-1258, ISO-8859-1 to ISO-8859-9 and ISO-8859-15";

bool Find(const std::string& label, Encoding* encoding) {
  const std::string name = Folded(label);
  if (name == "utf8") {
    *encoding = {Kind::kUtf8, "UTF-8", 65001};
    return true;
  }
  if (name == "utf16" || name == "utf16le" || name == "ucs2") {
    *encoding = {Kind::kUtf16Le, "UTF-16LE", 1200};
    return true;
  }
  if (name == "utf16be") {
    *encoding = {Kind::kUtf16Be, "UTF-16BE", 1201};
    return true;
  }
  if (name == "usascii" || name == "ascii") {
    *encoding = {Kind::kSingleByte, "US-ASCII", 20127};
    return true;
  }
  for (unsigned n = 1250; n <= 1258; ++n)
    if (name == "windows" + std::to_string(n) || name == "cp" + std::to_string(n)) {
      *encoding = {Kind::kSingleByte, "WINDOWS-" + std::to_string(n), n};
      return true;
    }
  // ISO-8859-n is Windows code page 28590 + n; latin1 to latin5 are parts
  // 1 to 4 and 9, latin9 is part 15.
  static const struct {
    unsigned part;
    const char* latin;
  } kIso[] = {{1, "latin1"}, {2, "latin2"}, {3, "latin3"}, {4, "latin4"}, {5, ""},
              {6, ""},       {7, ""},       {8, ""},       {9, "latin5"}, {15, "latin9"}};
  for (const auto& iso : kIso) {
    const std::string part = std::to_string(iso.part);
    if (name == "iso8859" + part || (*iso.latin && name == iso.latin)) {
      *encoding = {Kind::kSingleByte, "ISO-8859-" + part, 28590 + iso.part};
      return true;
    }
  }
  return false;
}

bool ToUtf8(const std::string& bytes, const Encoding& encoding, std::string* text,
            size_t* bad_offset) {
  switch (encoding.kind) {
    case Kind::kUtf8:
      return Utf8Checked(bytes, text, bad_offset);
    case Kind::kUtf16Le:
    case Kind::kUtf16Be:
      return Utf16ToUtf8(bytes, encoding.kind == Kind::kUtf16Le, text, bad_offset);
    case Kind::kSingleByte:
      return SingleByteToUtf8(bytes, encoding, text, bad_offset);
  }
  return false;
}

}  // namespace code_page
