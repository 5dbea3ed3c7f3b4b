#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utilities/atomic_file.h"

namespace {

Status Fail() {
  return Status::File("file", std::strerror(errno), errno, errno == ENOENT);
}

Status Refuse(const std::string& why) {
  return Status::File("file", why, EINVAL);
}

}  // namespace

Status ReplaceFileContent(const std::string& path, const std::string& bytes) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return Fail();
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
      return Fail();
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return Fail();
  }
  return Status::Ok();
}

Status ReadWholeFile(const std::string& path, std::string* bytes, size_t limit) {
  bytes->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail();
  struct stat st;
  Status s;
  if (fstat(fd, &st) != 0) {
    s = Fail();
  } else if (!S_ISREG(st.st_mode)) {
    s = Refuse("it is not a regular file");
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    s = Refuse(TooLarge(limit));
  }
  char buffer[65536];
  while (s.ok()) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) s = Fail();
    if (n <= 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
    // The file may grow while it is read.
    if (bytes->size() > limit) s = Refuse(TooLarge(limit));
  }
  close(fd);
  if (!s.ok()) bytes->clear();
  return s;
}
