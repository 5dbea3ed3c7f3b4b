// Any bytes as a task's CustomData (and a key): the extraction must not fail
// and may only return text that stands in its input, free of double quotes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "enrichment/parse_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t key_length = size > 0 ? data[0] % 4 : 0;
  const std::string key = input.substr(size > 0 ? 1 : 0, key_length);
  const std::string json = input.size() > 1 + key_length ? input.substr(1 + key_length) : "";
  for (const std::string& k : {std::string("V"), key}) {
    const std::string value = ParseJSON(json, k);
    if (value.find('"') != std::string::npos) std::abort();
    if (!value.empty() && json.find("\"" + k + "\":\"" + value + "\"") == std::string::npos)
      std::abort();
  }
  return 0;
}
