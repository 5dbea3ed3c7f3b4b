// Replacing a file's content so that a failure never leaves half of it.
#ifndef UTILITIES_ATOMIC_FILE_H_
#define UTILITIES_ATOMIC_FILE_H_

#include <string>

struct FileError {
  long number = 0;          // the system's error number
  std::string description;  // the system's words for it
};

// Writes `bytes` to a temporary file beside `path`, then puts it in place of
// `path`. False with `error` set when that fails; `path` is then unchanged.
bool ReplaceFileContent(const std::string& path, const std::string& bytes, FileError* error);

// The whole content of the file at `path`; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* bytes);

#endif  // UTILITIES_ATOMIC_FILE_H_
