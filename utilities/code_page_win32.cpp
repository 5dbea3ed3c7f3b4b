#include <windows.h>

#include "utilities/code_page.h"
#include "utilities/utf8.h"

namespace code_page {

bool SingleByteToUtf8(const std::string& bytes, const Encoding& encoding, std::string* text,
                      size_t* bad_offset) {
  std::u16string wide;
  wide.reserve(bytes.size());
  // One byte at a time: a byte is a character in these code pages, and the
  // first one refused is where the file goes wrong.
  for (size_t i = 0; i < bytes.size(); ++i) {
    wchar_t ch = 0;
    if (MultiByteToWideChar(encoding.windows_id, MB_ERR_INVALID_CHARS, &bytes[i], 1, &ch, 1) != 1) {
      *bad_offset = i;
      return false;
    }
    wide += static_cast<char16_t>(ch);
  }
  *text = utf8::FromUtf16(wide);
  return true;
}

}  // namespace code_page
