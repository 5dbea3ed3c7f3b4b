// Replacing a file's content so that a failure never leaves half of it.
#ifndef UTILITIES_ATOMIC_FILE_H_
#define UTILITIES_ATOMIC_FILE_H_

#include <string>

#include "utilities/status.h"

// Larger files are refused: no settings, list or profile file a person
// writes comes near it, and systemd passes at most 1 MB of credentials.
constexpr size_t kLargestReadFile = 1 << 20;

// Writes `bytes` to a temporary file beside `path`, then puts it in place of
// `path`. A file failure, in the system's words, when that fails; `path` is
// then unchanged.
Status ReplaceFileContent(const std::string& path, const std::string& bytes);

// The refusal of a file larger than `limit` bytes, in words.
inline std::string TooLarge(size_t limit) {
  return "it is larger than " + std::to_string(limit >> 10) + " KiB";
}

// The whole content of the regular file at `path`; a file failure when it
// is missing (kFileMissing), cannot be read, is not a regular file (a FIFO
// would hold the reader for ever) or holds more than `limit` bytes.
Status ReadWholeFile(const std::string& path, std::string* bytes, size_t limit = kLargestReadFile);

#endif  // UTILITIES_ATOMIC_FILE_H_
