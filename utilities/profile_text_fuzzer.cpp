// Any bytes as a profile file: reading and writing must not fail, and a
// value written must read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "utilities/profile_text.h"

namespace {

// A name or value made of letters and digits from `data`.
std::string Word(const uint8_t* data, size_t size, size_t* at, size_t length) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789";
  std::string out;
  for (size_t i = 0; i < length && *at < size; ++i, ++*at)
    out += kLetters[data[*at] % (sizeof kLetters - 1)];
  return out.empty() ? "k" : out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  const std::string section = Word(data, size, &at, 3);
  const std::string key = Word(data, size, &at, 3);
  const std::string value = Word(data, size, &at, 5);
  const std::string text(reinterpret_cast<const char*>(data) + at, size - at);
  std::string found;
  FindProfileValue(text, section, key, &found);
  const std::string written = SetProfileValue(text, section, key, value);
  if (!FindProfileValue(written, section, key, &found) || found != value) std::abort();
  return 0;
}
