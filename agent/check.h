// mutfaknotgonder --check: a pre-flight report of whether a restaurant's
// database is ready for the agent and what the agent will do there. It
// connects as the agent does, reads only, and takes no work turn.
#ifndef AGENT_CHECK_H_
#define AGENT_CHECK_H_

#include <functional>
#include <string>
#include <vector>

#include "agent/options.h"

struct CheckOutcome {
  std::vector<std::string> lines;  // the report, scrubbed
  int exit_code = 0;               // 0 ready or warnings alone, 1 a problem
};

// Runs the check with `options` as a run of the agent would take them.
// `observe`, when set, hears every statement sent after the connection opened.
CheckOutcome RunChecks(const Options& options,
                       const std::function<void(const std::string&)>& observe = {});

// The same, the report on standard output, or in the log file with --log;
// returns the exit code.
int RunCheck(const Options& options);

#endif  // AGENT_CHECK_H_
