// The agent's one way to say anything: a line on standard error (or in the
// log file it was given), and only when it was asked to be verbose (or for
// the few lines a user asked for). Under systemd each line carries the
// journal's priority.
#ifndef AGENT_DIAGNOSTICS_H_
#define AGENT_DIAGNOSTICS_H_

#include <string>

void SetVerbose(bool verbose);
bool Verbose();

// Appends every later line to the file at `path`, each with the local time,
// instead of writing it on standard error. False with `error` set when the
// file cannot be opened for appending.
bool LogToFile(const std::string& path, std::string* error);

// Writes `line` as one line when verbose; `DiagnoseFailure` for a failure.
void Diagnose(const std::string& line);
void DiagnoseFailure(const std::string& line);

// Writes `line` as one line, verbose or not; `ReportFailure` for a failure.
void Report(const std::string& line);
void ReportFailure(const std::string& line);

// True when standard error is the stream systemd connected to its journal.
bool StandardErrorIsJournal();

#endif  // AGENT_DIAGNOSTICS_H_
