// The module's operations where no windowing system or profile functions exist.
#include <iostream>

#include "utilities/atomic_file.h"
#include "utilities/ayarmodul.h"
#include "utilities/list_text.h"
#include "utilities/profile_text.h"
#include "utilities/utf8.h"

namespace ayarmodul {

std::string ReadProfileValue(const std::string& section, const std::string& key,
                             const std::string& file) {
  std::string text, value;
  if (!ReadWholeFile(file, &text).ok() || !FindProfileValue(text, section, key, &value)) return "";
  // The system function fills a buffer of 255 characters, its last the terminator.
  return utf8::Substring(value, 0, 254);
}

void WriteProfileValue(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& file) {
  std::string text;
  // A missing file is created; one that exists but cannot be read is left alone.
  if (const Status read = ReadWholeFile(file, &text); !read.ok() && !read.IsFileMissing()) return;
  // As the system function, which says nothing of a write that failed.
  const Status written = ReplaceFileContent(file, SetProfileValue(text, section, key, value));
  static_cast<void>(written);
}

void ShowWriteListError(const std::string& text) {
  std::cerr << text << std::endl;
}

}  // namespace ayarmodul
