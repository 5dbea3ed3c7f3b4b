#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utilities/atomic_file.h"

namespace {

bool Fail(FileError* error) {
  error->number = errno;
  error->description = std::strerror(errno);
  return false;
}

bool Refuse(FileError* error, const std::string& why) {
  error->number = EINVAL;
  error->description = why;
  return false;
}

}  // namespace

bool ReplaceFileContent(const std::string& path, const std::string& bytes, FileError* error) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return Fail(error);
  // Keep the permissions of the file being replaced.
  struct stat old;
  fchmod(fd, stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      close(fd);
      unlink(temporary.c_str());
      errno = saved;
      return Fail(error);
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return Fail(error);
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, FileError* error, size_t limit) {
  FileError ignored;
  if (!error) error = &ignored;
  bytes->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error->missing = errno == ENOENT;
    return Fail(error);
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    Fail(error);
  } else if (!S_ISREG(st.st_mode)) {
    ok = Refuse(error, "it is not a regular file");
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    ok = Refuse(error, TooLarge(limit));
  }
  char buffer[65536];
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = Fail(error);
    if (n <= 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
    // The file may grow while it is read.
    if (bytes->size() > limit) ok = Refuse(error, TooLarge(limit));
  }
  close(fd);
  if (!ok) bytes->clear();
  return ok;
}
