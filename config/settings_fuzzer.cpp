// Any bytes as the POS's settings file: the scan must not fail.
#include <cstdint>
#include <string>

#include "config/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string document(reinterpret_cast<const char*>(data), size);
  const std::string text = ConnectionTextOf(document);
  (void)DecodeXmlEscapes(document);
  return text.size() > document.size() ? 1 : 0;
}
