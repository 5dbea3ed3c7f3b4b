#include "agent/diagnostics.h"

// Windows has no journal reading priorities from standard error.
bool StandardErrorIsJournal() {
  return false;
}
