// The agent's command line. With no arguments it behaves as it always has:
// the POS's settings file, no output, a cycle every ten seconds.
#ifndef AGENT_OPTIONS_H_
#define AGENT_OPTIONS_H_

#include <string>
#include <vector>

#include "customers/customer_lookup.h"
#include "database/connection.h"
#include "utilities/status.h"

struct Options {
  std::string settings_path;  // empty: the POS's own settings file
  std::string odbc_driver;    // empty: the first installed SQL Server driver
  std::string log_path;       // empty: diagnostics on standard error
  bool once = false;
  bool check = false;  // --check: report whether the database is ready, and exit
  bool verbose = false;
  bool help = false;
  bool version = false;
  CallerMatch match;       // --match, --country-code, --trunk-prefix
  StatementBounds bounds;  // the product's own; tests shorten them
};

// Parses `args` (without the program name) into `options`. A usage failure
// that says why when an option is unknown or lacks its value.
Status ParseOptions(const std::vector<std::string>& args, Options* options);

extern const char kUsage[];
extern const char kVersion[];

#endif  // AGENT_OPTIONS_H_
