// UTF-8 text to and from the wide strings of the Win32 interfaces.
#ifndef UTILITIES_WIDE_TEXT_WIN32_H_
#define UTILITIES_WIDE_TEXT_WIN32_H_

#include <string>

#include "utilities/utf8.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide characters are UTF-16");

inline std::wstring Wide(const std::string& text) {
  const std::u16string u = utf8::ToUtf16(text);
  return std::wstring(u.begin(), u.end());
}

inline std::string Narrow(const wchar_t* text, size_t length) {
  return utf8::FromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

#endif  // UTILITIES_WIDE_TEXT_WIN32_H_
