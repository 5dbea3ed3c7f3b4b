// What every line the agent writes passes through before it leaves: on
// standard error, in the log file, in the journal and in the service
// manager's status.
#ifndef AGENT_LINE_SCRUBBER_H_
#define AGENT_LINE_SCRUBBER_H_

#include <string>
#include <vector>

// Lines are cut to this many bytes; a driver's message can be any length.
constexpr size_t kLongestLine = 2000;
// What stands in for a line withheld whole; it carries nothing of the line.
constexpr char kWithheldLine[] = "(line withheld: it may hold the password)";

class LineScrubber {
 public:
  // Every later line is kept free of each of `secrets`.
  void Keep(const std::vector<std::string>& secrets);

  // `line` with every control, format and separator character (C0, DEL, C1,
  // Unicode's Cf, Zl and Zp) and malformed UTF-8 byte replaced, every secret
  // that stands for the password replaced by "***", and cut to kLongestLine
  // bytes. A secret stands for the password as the value of a password key
  // ("PWD=sa"), and, when it has six characters or more, wherever it is a
  // word of its own; elsewhere it is chance, and a mask would only show it.
  // A line that still holds a secret after that is withheld whole.
  std::string Clean(const std::string& line) const;

 private:
  std::vector<std::string> secrets_;  // longest first, so a longer one goes whole
};

// `text` with control, format and separator characters and malformed UTF-8
// replaced: blanks for tabs and line ends, '?' for the rest.
std::string WithoutControls(const std::string& text);

#endif  // AGENT_LINE_SCRUBBER_H_
