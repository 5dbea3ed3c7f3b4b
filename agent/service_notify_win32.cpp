#include "agent/service_notify.h"

// Windows starts the agent at logon; no service manager listens.
void NotifyServiceManager(const std::string&) {}

void FeedWatchdog() {}
