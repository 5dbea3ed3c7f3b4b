#include <windows.h>
// After windows.h, which the others need first.
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <stdio.h>

#include "utilities/log_file.h"
#include "utilities/system_message_win32.h"
#include "utilities/wide_text_win32.h"

namespace {

std::FILE* Fail(Status* error, long number, const std::string& description) {
  *error = Status::File("log file", description, number);
  return nullptr;
}

}  // namespace

std::FILE* OpenForAppending(const std::string& path, Status* error) {
  // A new file is for its owner, the system and administrators alone.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)",
                                                       SDDL_REVISION_1, &descriptor, nullptr);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // A link or junction at the path is opened as itself, never followed.
  HANDLE handle =
      CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, descriptor ? &attributes : nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const DWORD created = GetLastError();
  if (descriptor) LocalFree(descriptor);
  if (handle == INVALID_HANDLE_VALUE) return Fail(error, created, SystemMessage(created));
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(handle);
    return Fail(error, ERROR_INVALID_PARAMETER,
                "it is a symbolic link, a junction or not a regular file");
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return Fail(error, ERROR_INVALID_HANDLE, "cannot open the file");
  }
  // Binary, so that a line ends as it does in every other log the agent writes.
  std::FILE* file = _fdopen(fd, "ab");
  if (!file) {
    _close(fd);
    return Fail(error, ERROR_INVALID_HANDLE, "cannot open the file");
  }
  return file;
}
