// Any bytes as the POS's settings file: the scan must not fail.
#include <cstdint>
#include <string>

#include "config/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string document(reinterpret_cast<const char*>(data), size);
  std::string text;
  (void)ConnectionTextOf(document, &text);
  (void)DecodeXmlEscapes(document);
  return text.size() > document.size() ? 1 : 0;
}
