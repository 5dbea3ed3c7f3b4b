#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "utilities/log_file.h"
#include "utilities/wide_text_win32.h"

std::FILE* OpenForAppending(const std::string& path, FileError* error) {
  // Binary, so that a line ends as it does in every other log the agent writes.
  std::FILE* file = _wfopen(Wide(path).c_str(), L"ab");
  if (!file) {
    error->number = errno;
    error->description = strerror(errno);
  }
  return file;
}
