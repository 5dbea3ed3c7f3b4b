#include "agent/system_log.h"

// Under systemd the line already reached the journal through standard error.
void ToSystemLog(SystemEvent, Priority, const std::string&) {}
