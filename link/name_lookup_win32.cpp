#include "link/name_lookup.h"

// Microsoft's drivers bound their own logins, name lookup included; the
// name is theirs to look up.
NameLookup LookUpName(const std::string& host, std::chrono::milliseconds, std::string* address) {
  *address = host;
  return NameLookup::kFound;
}
