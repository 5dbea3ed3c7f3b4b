#include <windows.h>

#include "link/host_name.h"
#include "utilities/utf8.h"

namespace baglanmodul {

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {0};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size) || size == 0) return "localhost";
  return utf8::FromUtf16(reinterpret_cast<const char16_t*>(name), size);
}

}  // namespace baglanmodul
