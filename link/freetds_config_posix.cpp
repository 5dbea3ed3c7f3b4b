#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "link/freetds_config.h"

FreeTdsConfig::~FreeTdsConfig() {
  if (fd_ < 0) return;
  if (had_old_)
    setenv("FREETDSCONF", old_.c_str(), 1);
  else
    unsetenv("FREETDSCONF");
  close(fd_);
}

Status FreeTdsConfig::Install(const std::string& section) {
  // A file in memory, named through this process's own descriptors: nothing
  // on disk that a crash or a kill could leave behind, and nothing another
  // user could swap for the file that decides whether a certificate is
  // checked.
  const int fd = memfd_create("freetds.conf", MFD_CLOEXEC);
  if (fd < 0)
    return Status::Usage("FreeTDS configuration",
                         std::string("cannot make it in memory: ") + std::strerror(errno));
  if (write(fd, section.data(), section.size()) != static_cast<ssize_t>(section.size())) {
    const Status s = Status::Usage("FreeTDS configuration",
                                   std::string("cannot write it: ") + std::strerror(errno));
    close(fd);
    return s;
  }
  fd_ = fd;
  if (const char* old = std::getenv("FREETDSCONF")) {
    had_old_ = true;
    old_ = old;
  }
  setenv("FREETDSCONF", ("/proc/self/fd/" + std::to_string(fd)).c_str(), 1);
  return Status::Ok();
}
