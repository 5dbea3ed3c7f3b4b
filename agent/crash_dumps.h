// The agent's memory holds the SQL password: a crash must not copy it into
// a core file or a crash dump.
#ifndef AGENT_CRASH_DUMPS_H_
#define AGENT_CRASH_DUMPS_H_

// Keeps every later crash of this process from writing its memory anywhere.
void KeepMemoryOutOfCrashDumps();

#endif  // AGENT_CRASH_DUMPS_H_
