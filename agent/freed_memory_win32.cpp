/*
 * Compacts the default process heap alone; memory in other heaps is untouched.
 */
#include "agent/freed_memory.h"

#include <windows.h>

void ReturnFreedMemory() {
  HeapCompact(GetProcessHeap(), 0);
}
