// A freetds.conf of the agent's own for one connection attempt, so that
// FreeTDS checks the server's certificate without the machine's
// configuration being touched or read.
#ifndef LINK_FREETDS_CONFIG_H_
#define LINK_FREETDS_CONFIG_H_

#include <string>

#include "utilities/status.h"

class FreeTdsConfig {
 public:
  FreeTdsConfig() = default;
  ~FreeTdsConfig();  // closes the file and gives FREETDSCONF back its old value
  FreeTdsConfig(const FreeTdsConfig&) = delete;
  FreeTdsConfig& operator=(const FreeTdsConfig&) = delete;

  // Writes `section` to a file that lives in memory only, and points
  // FREETDSCONF at it until destruction.
  Status Install(const std::string& section);

 private:
  int fd_ = -1;
  bool had_old_ = false;
  std::string old_;
};

#endif  // LINK_FREETDS_CONFIG_H_
