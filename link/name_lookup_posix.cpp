#include "link/name_lookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// What a lookup left behind by its caller still writes to.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  NameLookup result = NameLookup::kUnknown;
  std::string address;
};

}  // namespace

NameLookup LookUpName(const std::string& host, std::chrono::milliseconds bound,
                      std::string* address) {
  auto lookup = std::make_shared<Lookup>();
  // A resolver past the bound is left to end on its own: its thread holds
  // nothing of the caller's.
  std::thread([lookup, host] {
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    NameLookup result = NameLookup::kUnknown;
    std::string text;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
      char numeric[NI_MAXHOST];
      if (getnameinfo(found->ai_addr, found->ai_addrlen, numeric, sizeof numeric, nullptr, 0,
                      NI_NUMERICHOST) == 0) {
        result = NameLookup::kFound;
        text = numeric;
      }
      freeaddrinfo(found);
    }
    std::lock_guard<std::mutex> hold(lookup->mutex);
    lookup->finished = true;
    lookup->result = result;
    lookup->address = text;
    lookup->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> hold(lookup->mutex);
  if (!lookup->done.wait_for(hold, bound, [&] { return lookup->finished; }))
    return NameLookup::kNoAnswer;
  *address = lookup->address;
  return lookup->result;
}
