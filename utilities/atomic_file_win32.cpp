#include <windows.h>

#include "utilities/atomic_file.h"
#include "utilities/utf8.h"
#include "utilities/wide_text_win32.h"

namespace {

Status Fail() {
  const DWORD number = GetLastError();
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, number, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring description = text ? text : L"";
  if (text) LocalFree(text);
  while (!description.empty() && (description.back() == L'\n' || description.back() == L'\r'))
    description.pop_back();
  return Status::File(
      "file", utf8::FromUtf16(std::u16string(description.begin(), description.end())),
      static_cast<long>(number), number == ERROR_FILE_NOT_FOUND || number == ERROR_PATH_NOT_FOUND);
}

Status Refuse(const std::string& why) {
  return Status::File("file", why, ERROR_INVALID_PARAMETER);
}

}  // namespace

Status ReplaceFileContent(const std::string& path, const std::string& bytes) {
  const std::wstring target = Wide(path);
  const std::wstring temporary = target + L".tmp" + std::to_wstring(GetCurrentProcessId());
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail();
  DWORD written = 0;
  const bool wrote =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size() && FlushFileBuffers(file);
  if (!wrote) {
    const Status failed = Fail();
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return failed;
  }
  CloseHandle(file);
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const Status failed = Fail();
    DeleteFileW(temporary.c_str());
    return failed;
  }
  return Status::Ok();
}

Status ReadWholeFile(const std::string& path, std::string* bytes, size_t limit) {
  bytes->clear();
  // A folder cannot be opened as a file at all; say what it is.
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Refuse("it is not a regular file");
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail();
  Status s;
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    s = Refuse("it is not a regular file");
  } else if (!GetFileSizeEx(file, &size)) {
    s = Fail();
  } else if (static_cast<unsigned long long>(size.QuadPart) > limit) {
    s = Refuse(TooLarge(limit));
  }
  char buffer[65536];
  DWORD got = 0;
  while (s.ok()) {
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) s = Fail();
    if (!s.ok() || got == 0) break;
    bytes->append(buffer, got);
    if (bytes->size() > limit) s = Refuse(TooLarge(limit));
  }
  CloseHandle(file);
  if (!s.ok()) bytes->clear();
  return s;
}
