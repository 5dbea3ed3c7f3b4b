// The Windows agent: one hidden window whose timer drives the cycles. Closing
// the window, the end of the session or the console's close events unload it.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "agent/diagnostics.h"
#include "agent/mutfaknotgonder.h"
#include "utilities/utf8.h"
#include "utilities/wide_text_win32.h"

namespace {

const wchar_t kClassName[] = L"mutfaknotgonder";
const wchar_t kCaption[] = L"MUTFA\u011eA MESAJ G\u00d6NDER";
constexpr UINT_PTR kTimer1 = 1;

// Position and size of the window when it is not minimised, in twips.
constexpr int kLeftTwips = -2790, kTopTwips = 1575, kWidthTwips = 345, kHeightTwips = 375;

struct Window {
  Mutfaknotgonder* agent = nullptr;
  HWND handle = nullptr;
  HWND custom_tags = nullptr;  // the text field, outside the visible area
  bool loaded = false;
  bool unloaded = false;
};

Window window;

void UnloadOnce() {
  if (window.unloaded) return;
  window.unloaded = true;
  KillTimer(window.handle, kTimer1);
  window.agent->Unload();
}

BOOL WINAPI ConsoleEvent(DWORD) {
  // Runs on a thread of its own: ask the window's thread to close it.
  PostMessageW(window.handle, WM_CLOSE, 0, 0);
  return TRUE;
}

LRESULT CALLBACK WindowProcedure(HWND handle, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_TIMER:
      // Ticks wait until the start-up sequence has ended; the system never
      // queues more than one, so a long cycle delays the next.
      if (w == kTimer1 && window.loaded && !window.unloaded) {
        window.agent->Timer1Tick();
        if (window.custom_tags)
          SetWindowTextW(window.custom_tags, Wide(window.agent->CustomTags()).c_str());
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_ENDSESSION:
      if (w) UnloadOnce();
      return 0;
    case WM_DESTROY:
      UnloadOnce();
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(handle, message, w, l);
}

}  // namespace

int RunAgent(const Options& options, std::chrono::milliseconds period) {
  Mutfaknotgonder agent(options);
  window.agent = &agent;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = WindowProcedure;
  type.hInstance = instance;
  type.lpszClassName = kClassName;
  type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  RegisterClassExW(&type);

  const HDC screen = GetDC(nullptr);
  const int dpi_x = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  const int dpi_y = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  const auto pixels = [](int twips, int dpi) { return MulDiv(twips, dpi, 1440); };

  // No border, no boxes, not in the task bar.
  window.handle = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, kCaption,
                                  WS_POPUP | WS_CLIPCHILDREN, pixels(kLeftTwips, dpi_x),
                                  pixels(kTopTwips, dpi_y), pixels(kWidthTwips, dpi_x),
                                  pixels(kHeightTwips, dpi_y), nullptr, nullptr, instance, nullptr);
  if (!window.handle) {
    agent.status().CannotStart("create the window");
    return 1;
  }
  // Timer1 runs from the window's creation.
  SetTimer(window.handle, kTimer1, static_cast<UINT>(period.count()), nullptr);
  window.custom_tags = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_AUTOHSCROLL, -32000, 0, 100,
                                       20, window.handle, nullptr, instance, nullptr);

  agent.Load();
  window.loaded = true;
  ShowWindow(window.handle, SW_SHOWMINNOACTIVE);
  SetConsoleCtrlHandler(ConsoleEvent, TRUE);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  UnloadOnce();
  agent.status().Stopping();
  return 0;
}

std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; wide && i < count; ++i) {
    const std::wstring w = wide[i];
    args.push_back(utf8::FromUtf16(std::u16string(w.begin(), w.end())));
  }
  if (wide) LocalFree(wide);
  return args;
}
