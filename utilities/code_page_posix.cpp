#include <iconv.h>

#include "utilities/code_page.h"

namespace code_page {

bool SingleByteToUtf8(const std::string& bytes, const Encoding& encoding, std::string* text,
                      size_t* bad_offset) {
  const iconv_t cd = iconv_open("UTF-8", encoding.name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *bad_offset = 0;
    return false;
  }
  std::string input = bytes;                // iconv takes a pointer to non-const input
  std::string out(bytes.size() * 3, '\0');  // a single byte gives at most three
  char* in = &input[0];
  size_t in_left = input.size();
  char* to = &out[0];
  size_t to_left = out.size();
  // windows-1255 and -1258 hold a letter back for a combining mark that may
  // follow: the second call gives it.
  const bool whole = iconv(cd, &in, &in_left, &to, &to_left) != static_cast<size_t>(-1) &&
                     iconv(cd, nullptr, nullptr, &to, &to_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!whole) {
    *bad_offset = static_cast<size_t>(in - input.data());
    return false;
  }
  out.resize(out.size() - to_left);
  *text = std::move(out);
  return true;
}

}  // namespace code_page
