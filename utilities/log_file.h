// A file that lines are appended to, as a log.
#ifndef UTILITIES_LOG_FILE_H_
#define UTILITIES_LOG_FILE_H_

#include <cstdio>
#include <string>

#include "utilities/status.h"

// Opens the file at `path` (UTF-8) for appending, creating it readable by its
// owner alone when missing; null with `error` set (a file failure) when it
// cannot, when the path is a symbolic link or names anything but a regular
// file, or (on POSIX) when the file belongs to another user or others may
// write to it. Other programs may read it meanwhile.
std::FILE* OpenForAppending(const std::string& path, Status* error);

#endif  // UTILITIES_LOG_FILE_H_
