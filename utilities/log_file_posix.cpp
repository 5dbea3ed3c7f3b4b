#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utilities/log_file.h"

namespace {

std::FILE* Fail(Status* error, int number, const std::string& description) {
  *error = Status::File("log file", description, number);
  return nullptr;
}

}  // namespace

std::FILE* OpenForAppending(const std::string& path, Status* error) {
  // No link is followed and no FIFO waited on: the agent may run with more
  // rights than whoever can write to the folder.
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int number = errno;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return Fail(error, number, "it is a symbolic link");
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return Fail(error, number, "it is not a regular file");
    return Fail(error, number, std::strerror(number));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(error, EINVAL, "it is not a regular file");
  }
  // A file someone else owns or may write could be theirs to read or to
  // fill with lines the agent never wrote.
  if (st.st_uid != geteuid()) {
    close(fd);
    return Fail(error, EPERM, "it belongs to another user");
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    close(fd);
    return Fail(error, EPERM, "others may write to it");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "a");
  if (!file) {
    const int number = errno;
    close(fd);
    return Fail(error, number, std::strerror(number));
  }
  return file;
}
