#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "agent/diagnostics.h"

// systemd names the stream it connected as "device:inode" in JOURNAL_STREAM;
// a standard error redirected elsewhere by the user is not the journal.
bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat st;
  if (fstat(2, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}
