#include <windows.h>

#include "agent/crash_dumps.h"

namespace {

// Ends the process at once, before Windows Error Reporting, which may be set
// up on the machine to keep a full dump of a crashed program, sees the crash.
LONG WINAPI EndWithoutDump(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// For this process alone: the machine's reporting settings stay as they are.
void KeepMemoryOutOfCrashDumps() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(EndWithoutDump);
}
