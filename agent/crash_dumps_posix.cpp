#include <sys/prctl.h>

#include "agent/crash_dumps.h"

// Not dumpable: no core file, whatever the core size limit, and none handed
// to a core handler through a pipe either; nor can another process of the
// same user read this one's memory.
void KeepMemoryOutOfCrashDumps() {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
