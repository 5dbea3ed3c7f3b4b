// The character encodings a text file may declare (as an XML declaration's
// encoding does), and their decoding into UTF-8, the program's text.
#ifndef UTILITIES_CODE_PAGE_H_
#define UTILITIES_CODE_PAGE_H_

#include <string>

namespace code_page {

enum class Kind { kUtf8, kUtf16Le, kUtf16Be, kSingleByte };

struct Encoding {
  Kind kind = Kind::kUtf8;
  std::string name;         // as the C library's iconv knows it
  unsigned windows_id = 0;  // the Windows code page
};

// The encoding `label` names (IANA names and their usual aliases, any
// letter case); false when the program does not know it.
bool Find(const std::string& label, Encoding* encoding);

// The encodings Find knows, in words.
extern const char kKnownEncodings[];

// `bytes` in `encoding` as UTF-8; false when a byte is not valid in it, with
// the offset of the first such byte in `bad_offset`.
bool ToUtf8(const std::string& bytes, const Encoding& encoding, std::string* text,
            size_t* bad_offset);

// The platform's decoder of a single-byte code page, as ToUtf8.
bool SingleByteToUtf8(const std::string& bytes, const Encoding& encoding, std::string* text,
                      size_t* bad_offset);

}  // namespace code_page

#endif  // UTILITIES_CODE_PAGE_H_
