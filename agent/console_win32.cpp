// A windowing program has standard output and error only when its starter
// redirected them. Otherwise the text goes to the console of the program
// that started it (cmd, PowerShell), or to a console of its own when that
// has none (Explorer, a shortcut).
#include <windows.h>

#include "agent/console.h"
#include "utilities/wide_text_win32.h"

namespace {

HANDLE console = INVALID_HANDLE_VALUE;  // CONOUT$, once opened
bool own_console = false;

HANDLE Console() {
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) own_console = AllocConsole();
    console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  return console;
}

void WriteTo(HANDLE target, const std::string& text) {
  if (target == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0, written = 0;
  // A console shows UTF-16 whatever its code page; a file or pipe gets UTF-8.
  if (GetConsoleMode(target, &mode)) {
    const std::wstring wide = Wide(text);
    WriteConsoleW(target, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(target, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

void Print(DWORD which, const std::string& text) {
  const HANDLE given = GetStdHandle(which);
  if (given && given != INVALID_HANDLE_VALUE && GetFileType(given) != FILE_TYPE_UNKNOWN)
    WriteTo(given, text);
  else
    WriteTo(Console(), text);
}

}  // namespace

void PrintOut(const std::string& text) {
  Print(STD_OUTPUT_HANDLE, text);
}

void PrintError(const std::string& text) {
  Print(STD_ERROR_HANDLE, text);
}

void EndConsole() {
  if (!own_console) return;
  WriteTo(console, "\nPress Enter to close this window.");
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return;
  wchar_t key[64];
  DWORD read = 0;
  ReadConsoleW(input, key, 64, &read, nullptr);
  CloseHandle(input);
}
