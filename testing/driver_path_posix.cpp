#include "testing/temp_dir.h"

std::string PathForDriver(const std::string& path) {
  return path;
}
