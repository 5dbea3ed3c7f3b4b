// A cycle over a restaurant's whole history of calls (the first after a
// start or a reconnection) may hold many megabytes for a moment; the
// allocator keeps what it freed unless asked to give it back.
#ifndef AGENT_FREED_MEMORY_H_
#define AGENT_FREED_MEMORY_H_

// Gives the memory the process has freed back to the system, as far as the
// allocator can.
void ReturnFreedMemory();

#endif  // AGENT_FREED_MEMORY_H_
