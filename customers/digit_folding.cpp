#include "customers/digit_folding.h"

#include <algorithm>
#include <iterator>

#include "utilities/utf8.h"

namespace {

struct DigitRange {
  char32_t first, last;
  const char* digits;  // for a run, the digit of `first`; the others count up
};

const DigitRange kRanges[] = {
#include "customers/digit_folding_table.inc"
};

void AppendFolded(char32_t cp, std::string* out) {
  auto it = std::upper_bound(std::begin(kRanges), std::end(kRanges), cp,
                             [](char32_t c, const DigitRange& r) { return c < r.first; });
  if (it == std::begin(kRanges)) return;
  --it;
  if (cp > it->last) return;
  if (it->first == it->last) {
    *out += it->digits;
  } else {
    *out += static_cast<char>(it->digits[0] + (cp - it->first));
  }
}

}  // namespace

std::string FoldDigits(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const unsigned char ch = static_cast<unsigned char>(text[at]);
    if (ch < 0x80) {  // the common case
      if (ch >= '0' && ch <= '9') out += static_cast<char>(ch);
      ++at;
      continue;
    }
    AppendFolded(utf8::Decode(text, at), &out);
  }
  return out;
}
