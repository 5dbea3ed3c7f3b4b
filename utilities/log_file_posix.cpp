#include <cerrno>
#include <cstring>

#include "utilities/log_file.h"

std::FILE* OpenForAppending(const std::string& path, FileError* error) {
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (!file) {
    error->number = errno;
    error->description = std::strerror(errno);
  }
  return file;
}
