// A freetds.conf of the agent's own for one connection attempt, so that
// FreeTDS checks the server's certificate without the machine's
// configuration being touched or read.
#ifndef DATABASE_FREETDS_CONFIG_H_
#define DATABASE_FREETDS_CONFIG_H_

#include <string>

#include "database/status.h"

class FreeTdsConfig {
 public:
  FreeTdsConfig() = default;
  ~FreeTdsConfig();  // removes the file and gives FREETDSCONF back its old value
  FreeTdsConfig(const FreeTdsConfig&) = delete;
  FreeTdsConfig& operator=(const FreeTdsConfig&) = delete;

  // Writes `section` to a new file in a folder only this user can reach,
  // and points FREETDSCONF at it until destruction.
  Status Install(const std::string& section);

 private:
  std::string dir_, path_;
  bool had_old_ = false;
  std::string old_;
};

#endif  // DATABASE_FREETDS_CONFIG_H_
