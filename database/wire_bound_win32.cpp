// Microsoft's ODBC drivers bound logins and statements by their own
// time-outs here, and with Encrypt=yes encrypt the whole session themselves.
#include "database/wire_bound.h"

WireBound::WireBound(WireClock::time_point deadline, Watch watch)
    : deadline_(deadline), watch_(watch) {}

WireBound::WireBound(WireClock::time_point deadline, uint64_t most_bytes)
    : deadline_(deadline), watch_(Watch::kNothing), most_bytes_(most_bytes) {}

WireBound::~WireBound() = default;

std::string WireBoundMissing() {
  return "";
}
