#include <windows.h>

#include "agent/system_log.h"
#include "utilities/wide_text_win32.h"

namespace {

WORD TypeOf(Priority priority) {
  switch (priority) {
    case Priority::kError:
      return EVENTLOG_ERROR_TYPE;
    case Priority::kWarning:
      return EVENTLOG_WARNING_TYPE;
    case Priority::kInfo:
      break;
  }
  return EVENTLOG_INFORMATION_TYPE;
}

}  // namespace

// The source's message file (the program itself) words each event ID as
// its one inserted string; without the installer's registration the event
// viewer still shows that string.
void ToSystemLog(SystemEvent event, Priority priority, const std::string& line) {
  static const HANDLE source = RegisterEventSourceW(nullptr, L"mutfaknotgonder");
  if (!source) return;
  const std::wstring text = Wide(Scrubbed(line));
  const wchar_t* strings[] = {text.c_str()};
  ReportEventW(source, TypeOf(priority), 0, static_cast<DWORD>(event), nullptr, 1, 0, strings,
               nullptr);
}
