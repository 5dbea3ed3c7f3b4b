// Replacing a file's content so that a failure never leaves half of it.
#ifndef UTILITIES_ATOMIC_FILE_H_
#define UTILITIES_ATOMIC_FILE_H_

#include <string>

struct FileError {
  long number = 0;          // the system's error number
  std::string description;  // the system's words for it
  bool missing = false;     // there is no file at the path
};

// Larger files are refused: no settings, list or profile file a person
// writes comes near it, and systemd passes at most 1 MB of credentials.
constexpr size_t kLargestReadFile = 1 << 20;

// Writes `bytes` to a temporary file beside `path`, then puts it in place of
// `path`. False with `error` set when that fails; `path` is then unchanged.
bool ReplaceFileContent(const std::string& path, const std::string& bytes, FileError* error);

// The refusal of a file larger than `limit` bytes, in words.
inline std::string TooLarge(size_t limit) {
  return "it is larger than " + std::to_string(limit >> 10) + " KiB";
}

// The whole content of the regular file at `path`; false with `error` set
// (when given) when it is missing, cannot be read, is not a regular file (a
// FIFO would hold the reader for ever) or holds more than `limit` bytes.
bool ReadWholeFile(const std::string& path, std::string* bytes, FileError* error = nullptr,
                   size_t limit = kLargestReadFile);

#endif  // UTILITIES_ATOMIC_FILE_H_
