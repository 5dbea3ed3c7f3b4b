/*
 * Trims the heap with malloc_trim, asking it to keep no spare room at the top.
 */
#include "agent/freed_memory.h"

#include <malloc.h>

void ReturnFreedMemory() {
  malloc_trim(0);
}
