// The agent's one way to say anything: a line on standard error, and only
// when it was asked to be verbose (or for the few lines a user asked for).
#ifndef AGENT_DIAGNOSTICS_H_
#define AGENT_DIAGNOSTICS_H_

#include <string>

void SetVerbose(bool verbose);
bool Verbose();

// Writes `line` as one line on standard error when verbose.
void Diagnose(const std::string& line);

// Writes `line` as one line on standard error, verbose or not.
void Report(const std::string& line);

#endif  // AGENT_DIAGNOSTICS_H_
