// The system's own log, where administrators look for a service's failures:
// on Windows the Application event log, under the source the installer
// registers; on Linux the journal already has every line from standard error.
#ifndef AGENT_SYSTEM_LOG_H_
#define AGENT_SYSTEM_LOG_H_

#include <string>

#include "agent/diagnostics.h"

// The event IDs of the agent's events in the Windows event log.
enum class SystemEvent {
  kSettingsRefused = 1,
  kCannotConnect = 2,
  kLinkLost = 3,
  kTaskQueryFailed = 4,
  kCallsIncomplete = 5,
  kConnectedAgain = 11,
  kTaskQueryAgain = 12,
  kCallsCompleteAgain = 13,
  kStarted = 21,
  kRoleChanged = 22,
  kSettingsChanged = 23,
};

// Records `line`, scrubbed as every line is, as event `event` of `priority`.
void ToSystemLog(SystemEvent event, Priority priority, const std::string& line);

#endif  // AGENT_SYSTEM_LOG_H_
