// The module's operations on Windows: the system's profile functions, list
// boxes, message boxes and window order. Wide calls keep every character.
#include <windows.h>

#include "utilities/atomic_file.h"
#include "utilities/ayarmodul.h"
#include "utilities/list_text.h"
#include "utilities/utf8.h"
#include "utilities/wide_text_win32.h"

namespace ayarmodul {

std::string ReadProfileValue(const std::string& section, const std::string& key,
                             const std::string& file) {
  wchar_t buffer[255] = {0};
  const DWORD n = GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), L"", buffer,
                                           255, Wide(file).c_str());
  return Narrow(buffer, n);
}

void WriteProfileValue(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& file) {
  // The profile functions keep a file that starts with a UTF-16 byte order
  // mark in UTF-16, any other in the ANSI code page; a new file is begun in
  // UTF-16, with its section, so that every character survives.
  HANDLE created = CreateFileW(Wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created != INVALID_HANDLE_VALUE) {
    const std::wstring start = L"\xFEFF[" + Wide(section) + L"]\r\n";
    DWORD written = 0;
    WriteFile(created, start.data(), static_cast<DWORD>(start.size() * sizeof(wchar_t)), &written,
              nullptr);
    CloseHandle(created);
  }
  WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(value).c_str(),
                             Wide(file).c_str());
}

void ShowWriteListError(const std::string& text) {
  MessageBoxW(nullptr, Wide(text).c_str(), L"Error", MB_OK | MB_ICONSTOP);
}

void LoadListFromFile(HWND list_box, const std::string& path) {
  std::vector<std::string> items;
  LoadListFromFile(items, path);
  for (const std::string& item : items)
    SendMessageW(list_box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
}

void SaveListToFile(HWND list_box, const std::string& path) {
  const LRESULT count = SendMessageW(list_box, LB_GETCOUNT, 0, 0);
  std::vector<std::string> items;
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(list_box, LB_GETTEXTLEN, i, 0);
    if (length < 0) continue;
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list_box, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    items.push_back(Narrow(text.c_str(), static_cast<size_t>(length)));
  }
  SaveListToFile(items, path);
}

void PinWindowOnTop(HWND window) {
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void UnpinWindow(HWND window) {
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace ayarmodul
