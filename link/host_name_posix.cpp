#include <unistd.h>

#include "link/host_name.h"

namespace baglanmodul {

std::string HostName() {
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

}  // namespace baglanmodul
