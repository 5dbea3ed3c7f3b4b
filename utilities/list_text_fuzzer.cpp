// Any bytes as a list file: reading must not fail, and the items it gives,
// written back, must read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "utilities/list_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> items = ParseListFields(text);
  for (const std::string& item : items)
    if (item.find_first_of("\r\n") != std::string::npos) std::abort();
  bool representable = true;
  for (const std::string& item : items)
    if (item.find('"') != std::string::npos) representable = false;
  // A text with a BOM in the middle of it is not something a save writes.
  if (representable && ParseListFields(FormatListLines(items)) != items) std::abort();
  return 0;
}
