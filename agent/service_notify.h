// Tells the service manager how the agent is doing, when it runs under one
// that listens (systemd's NOTIFY_SOCKET); does nothing otherwise.
#ifndef AGENT_SERVICE_NOTIFY_H_
#define AGENT_SERVICE_NOTIFY_H_

#include <string>

// Sends `state` ("READY=1", "STATUS=...", "STOPPING=1") as one datagram.
void NotifyServiceManager(const std::string& state);

// Tells the watchdog the agent is alive; at most one message a second.
void FeedWatchdog();

#endif  // AGENT_SERVICE_NOTIFY_H_
