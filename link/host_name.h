// This machine's own name.
#ifndef LINK_HOST_NAME_H_
#define LINK_HOST_NAME_H_

#include <string>

namespace baglanmodul {

// The name by which this machine reaches its own default SQL Server instance.
std::string HostName();

}  // namespace baglanmodul

#endif  // LINK_HOST_NAME_H_
