#include <windows.h>

#include "utilities/code_page.h"
#include "utilities/utf8.h"

namespace code_page {
namespace {

// Windows decodes a byte its code page leaves unassigned where the C
// library's decoder refuses it: US-ASCII's upper half as if its top bit were
// clear, a windows-125x code page's holes as the C1 control of the same
// number. Refused here alike, so a file reads the same on both systems.
bool Unassigned(unsigned code_page, unsigned char byte, wchar_t decoded) {
  if (byte < 0x80) return false;
  if (code_page == 20127) return true;
  return code_page >= 1250 && code_page <= 1258 && decoded >= 0x80 && decoded <= 0x9F;
}

}  // namespace

bool SingleByteToUtf8(const std::string& bytes, const Encoding& encoding, std::string* text,
                      size_t* bad_offset) {
  std::u16string wide;
  wide.reserve(bytes.size());
  // One byte at a time: a byte is a character in these code pages, and the
  // first one refused is where the file goes wrong.
  for (size_t i = 0; i < bytes.size(); ++i) {
    wchar_t ch = 0;
    if (MultiByteToWideChar(encoding.windows_id, MB_ERR_INVALID_CHARS, &bytes[i], 1, &ch, 1) != 1 ||
        Unassigned(encoding.windows_id, static_cast<unsigned char>(bytes[i]), ch)) {
      *bad_offset = i;
      return false;
    }
    wide += static_cast<char16_t>(ch);
  }
  *text = utf8::FromUtf16(wide);
  return true;
}

}  // namespace code_page
