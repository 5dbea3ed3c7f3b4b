#include "link/windows_login.h"

// Not applicable: here the agent is one service with its own copy of the settings.
Status WindowsLoginAllowed(const std::string&, const std::string&) {
  return Status::Ok();
}
