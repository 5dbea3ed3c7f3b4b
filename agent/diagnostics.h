// The agent's one way to say anything: a line on standard error (or in the
// log file it was given), and only when it was asked to be verbose (or for
// the few lines a user asked for). Under systemd each line carries the
// journal's priority.
#ifndef AGENT_DIAGNOSTICS_H_
#define AGENT_DIAGNOSTICS_H_

#include <string>
#include <vector>

void SetVerbose(bool verbose);
bool Verbose();

// Appends every later line to the file at `path`, each with the local time,
// instead of writing it on standard error. The file is created readable by
// its owner alone. False with `error` set when it cannot be opened for
// appending, or is a symbolic link or anything but a regular file.
bool LogToFile(const std::string& path, std::string* error);

// Keeps every later line, wherever it goes, free of each of `secrets` (the
// texts that may be the password).
void KeepSecrets(const std::vector<std::string>& secrets);

// `text` as it may leave the agent: no secret, no control character, bounded
// in length. Every line goes through it; so does what the service manager is told.
std::string Scrubbed(const std::string& text);

// Writes `line` as one line when verbose; `DiagnoseFailure` for a failure.
void Diagnose(const std::string& line);
void DiagnoseFailure(const std::string& line);

// Writes `line` as one line, verbose or not; `ReportFailure` for a failure.
void Report(const std::string& line);
void ReportFailure(const std::string& line);

// True when standard error is the stream systemd connected to its journal.
bool StandardErrorIsJournal();

#endif  // AGENT_DIAGNOSTICS_H_
