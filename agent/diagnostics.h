// Where the agent's lines go: standard error, or the log file it was given.
// Under systemd each line carries the journal's priority. What is said, and
// when, is the status printer's to decide.
#ifndef AGENT_DIAGNOSTICS_H_
#define AGENT_DIAGNOSTICS_H_

#include <string>
#include <vector>

#include "utilities/status.h"

// The journal's priorities of a line.
enum class Priority { kError = 3, kWarning = 4, kInfo = 6 };

// Appends every later line to the file at `path`, each with the local time,
// instead of writing it on standard error. The file is created readable by
// its owner alone. A usage failure that says why when it cannot be opened
// for appending, is a symbolic link or anything but a regular file, or (on
// POSIX) belongs to another user or may be written by others.
Status LogToFile(const std::string& path);

// True once LogToFile has succeeded.
bool LogsToFile();

// Keeps every later line, wherever it goes, free of each of `secrets` (the
// texts that may be the password).
void KeepSecrets(const std::vector<std::string>& secrets);

// `text` as it may leave the agent: no secret, no control character, bounded
// in length. Every line goes through it; so does what the service manager is told.
std::string Scrubbed(const std::string& text);

// Writes `line`, scrubbed, as one line of `priority`.
void WriteLine(Priority priority, const std::string& line);

// True when standard error is the stream systemd connected to its journal.
bool StandardErrorIsJournal();

#endif  // AGENT_DIAGNOSTICS_H_
