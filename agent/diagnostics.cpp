#include "agent/diagnostics.h"

#include <cstdio>

namespace {

bool verbose = false;

}  // namespace

void SetVerbose(bool on) {
  verbose = on;
}
bool Verbose() {
  return verbose;
}

void Report(const std::string& line) {
  std::string flat = "mutfaknotgonder: " + line;
  // Drivers write messages over several lines; a diagnostic stays on one.
  for (char& c : flat)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  flat += '\n';
  std::fputs(flat.c_str(), stderr);
  std::fflush(stderr);
}

void Diagnose(const std::string& line) {
  if (verbose) Report(line);
}
