#include <windows.h>

#include "testing/temp_dir.h"
#include "utilities/utf8.h"

std::string PathForDriver(const std::string& path) {
  // Wine's own export names the host path of a Windows path.
  using UnixName = char* (*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (!unix_name) return path;
  const std::u16string u = utf8::ToUtf16(path);
  const std::wstring wide(u.begin(), u.end());
  char* name = unix_name(wide.c_str());
  if (!name) return path;
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}
