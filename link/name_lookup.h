// Looking up the server's name within a bound: the system's resolver waits
// on a silent nameserver for as long as it is configured to, past any bound
// the agent sets on its own network calls.
#ifndef LINK_NAME_LOOKUP_H_
#define LINK_NAME_LOOKUP_H_

#include <chrono>
#include <string>

enum class NameLookup {
  kFound,     // `address` holds one of the name's addresses, as text
  kUnknown,   // the resolver said there is no such name
  kNoAnswer,  // the resolver did not answer within the bound
};

// Looks `host` up for TCP within `bound`; `address` receives the first
// address found, numeric, which a second lookup resolves at once.
NameLookup LookUpName(const std::string& host, std::chrono::milliseconds bound,
                      std::string* address);

#endif  // LINK_NAME_LOOKUP_H_
