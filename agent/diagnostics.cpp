#include "agent/diagnostics.h"

#include <cstdio>
#include <ctime>

#include "agent/line_scrubber.h"
#include "utilities/log_file.h"

namespace {

std::FILE* log_file = nullptr;  // null: standard error

LineScrubber& Scrubber() {
  static LineScrubber scrubber;
  return scrubber;
}

void Write(const std::string& line, Priority priority) {
  // Drivers write messages over several lines; a diagnostic stays on one.
  std::string flat = Scrubber().Clean("mutfaknotgonder: " + line) + '\n';
  if (log_file) {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    if (const std::tm* local = std::localtime(&now))
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", local);
    flat = stamp + flat;
    std::fputs(flat.c_str(), log_file);
    std::fflush(log_file);
    return;
  }
  // The journal reads a line's priority from its start.
  static const bool journal = StandardErrorIsJournal();
  if (journal) flat = "<" + std::to_string(static_cast<int>(priority)) + ">" + flat;
  std::fputs(flat.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

void KeepSecrets(const std::vector<std::string>& secrets) {
  Scrubber().Keep(secrets);
}

std::string Scrubbed(const std::string& text) {
  return Scrubber().Clean(text);
}

Status LogToFile(const std::string& path) {
  Status failure;
  std::FILE* file = OpenForAppending(path, &failure);
  // A log file the agent may not use is a mistake on the command line.
  if (!file)
    return Status::Usage("log file", "cannot open the log file " + path + ": " + failure.message());
  if (log_file) std::fclose(log_file);
  log_file = file;
  return Status::Ok();
}

bool LogsToFile() {
  return log_file != nullptr;
}

void WriteLine(Priority priority, const std::string& line) {
  Write(line, priority);
}
