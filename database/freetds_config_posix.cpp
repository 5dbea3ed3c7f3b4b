/*
 * Puts the given settings in a fresh private folder and points FREETDSCONF at them for the
 * object's life. Install changes the environment last, so the variable never names a file whose
 * write fell short. That variable belongs to the whole process, so other threads see it too.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "database/freetds_config.h"

namespace {

Status Failed(const std::string& what) {
  return Status::Usage("FreeTDS configuration", what + ": " + std::strerror(errno));
}

}  // namespace

FreeTdsConfig::~FreeTdsConfig() {
  // Empty until Install has created its file; before that there is nothing to undo.
  if (path_.empty()) return;
  if (had_old_)
    setenv("FREETDSCONF", old_.c_str(), 1);
  else
    unsetenv("FREETDSCONF");
  unlink(path_.c_str());
  rmdir(dir_.c_str());
}

Status FreeTdsConfig::Install(const std::string& section) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/mutfaknotgonder-XXXXXX";
  // mkdtemp makes the folder for this user alone, so no one else can swap the
  // file that decides whether a certificate is checked.
  if (!mkdtemp(dir.data())) return Failed("cannot make a private folder");
  const std::string path = dir + "/freetds.conf";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Built before rmdir, which could overwrite the errno the message reports.
    const Status s = Failed("cannot create " + path);
    rmdir(dir.c_str());
    return s;
  }
  const bool wrote =
      write(fd, section.data(), section.size()) == static_cast<ssize_t>(section.size());
  close(fd);
  dir_ = dir;
  path_ = path;
  if (!wrote) return Failed("cannot write " + path);
  // Copied into a string, since setenv may invalidate the pointer getenv returned.
  if (const char* old = std::getenv("FREETDSCONF")) {
    had_old_ = true;
    old_ = old;
  }
  setenv("FREETDSCONF", path.c_str(), 1);
  return Status::Ok();
}
