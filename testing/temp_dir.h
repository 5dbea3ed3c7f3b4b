// Temporary folders for tests, and file paths as an ODBC driver sees them.
#ifndef TESTING_TEMP_DIR_H_
#define TESTING_TEMP_DIR_H_

#include <string>

// A fresh temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// `path` as the database driver opens it: under Wine the drivers are the
// host's, which know host paths only.
std::string PathForDriver(const std::string& path);

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

#endif  // TESTING_TEMP_DIR_H_
