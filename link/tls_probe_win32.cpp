#include "link/tls_probe.h"

// Windows' own TLS (Schannel) serves Microsoft's drivers and says what it
// refused in their messages: nothing is asked here.
TlsAnswer ProbeTls(const std::string&, int, std::chrono::milliseconds) {
  return {};
}
