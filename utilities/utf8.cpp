#include "utilities/utf8.h"

#include <clocale>

namespace utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

char32_t Decode(const std::string& text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t extra;
  char32_t cp;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + extra >= text.size()) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return cp;
}

void Append(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// UTF-8 to UTF-16; with `keep`, the three bytes of a lone surrogate, as
// FromUtf16KeepingSurrogates writes them, become its code unit again.
std::u16string ToUtf16Units(const std::string& text, bool keep) {
  std::u16string out;
  out.reserve(text.size());
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  for (size_t i = 0; i < text.size();) {
    // ED A0..BF xx: the bytes of a lone surrogate.
    if (keep && byte(i) == 0xED && i + 2 < text.size() && (byte(i + 1) & 0xE0) == 0xA0 &&
        (byte(i + 2) & 0xC0) == 0x80) {
      out += static_cast<char16_t>(0xD000 | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F));
      i += 3;
      continue;
    }
    const char32_t cp = Decode(text, i);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace

std::u16string ToUtf16(const std::string& text) {
  return ToUtf16Units(text, false);
}

namespace {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, or with `keep`
// the three bytes UTF-8 would give its code unit.
std::string FromUtf16Units(const char16_t* text, size_t length, bool keep) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF && !keep) {
      cp = kReplacement;
    }
    Append(cp, out);
  }
  return out;
}

}  // namespace

std::string FromUtf16(const char16_t* text, size_t length) {
  return FromUtf16Units(text, length, false);
}

std::string FromUtf16(const std::u16string& text) {
  return FromUtf16(text.data(), text.size());
}

std::string FromUtf16KeepingSurrogates(const char16_t* text, size_t length) {
  return FromUtf16Units(text, length, true);
}

std::u16string ToUtf16KeepingSurrogates(const std::string& text) {
  return ToUtf16Units(text, true);
}

size_t Length(const std::string& text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) Decode(text, i);
  return n;
}

std::string Substring(const std::string& text, size_t start, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < start && i < text.size(); ++n) Decode(text, i);
  const size_t begin = i;
  for (size_t n = 0; n < count && i < text.size(); ++n) Decode(text, i);
  return text.substr(begin, i - begin);
}

bool UseUtf8Locale() {
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", ".UTF-8"})
    if (std::setlocale(LC_CTYPE, name) != nullptr) return true;
  return false;
}

}  // namespace utf8
