// Conversion between UTF-8 (the program's text) and UTF-16 (the ODBC and
// Win32 wide interfaces). Invalid input becomes U+FFFD; nothing throws.
#ifndef UTILITIES_UTF8_H_
#define UTILITIES_UTF8_H_

#include <string>

namespace utf8 {

// UTF-8 to UTF-16; malformed bytes each become U+FFFD.
std::u16string ToUtf16(const std::string& text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string FromUtf16(const std::u16string& text);
std::string FromUtf16(const char16_t* text, size_t length);

// The same conversions, but an unpaired surrogate survives the round trip:
// it is written as the three bytes UTF-8 would give its code unit (as WTF-8
// does), and read back as that code unit. A database may hold such a text,
// and a value read and sent back must be the one read.
std::string FromUtf16KeepingSurrogates(const char16_t* text, size_t length);
std::u16string ToUtf16KeepingSurrogates(const std::string& text);

// Decodes one code point at text[i] and advances i past it; a malformed
// byte gives U+FFFD and advances one byte.
char32_t Decode(const std::string& text, size_t& i);

// Appends code point `cp` to `out` in UTF-8.
void Append(char32_t cp, std::string& out);

// Number of code points, counting each malformed byte as one.
size_t Length(const std::string& text);

// Up to `count` code points starting at code point `start` (0-based).
std::string Substring(const std::string& text, size_t start, size_t count);

// Makes the C library treat narrow text as UTF-8 (LC_CTYPE), as the ODBC
// driver manager converts wide calls for narrow drivers through it. A service
// starts with no locale, so the agent calls this first. False when no UTF-8
// locale exists.
bool UseUtf8Locale();

}  // namespace utf8

#endif  // UTILITIES_UTF8_H_
