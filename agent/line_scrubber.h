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

  // `line` without its marks, with every control, format and separator
  // character (C0, DEL, C1, Unicode's Cf, Zl and Zp) and malformed UTF-8
  // byte replaced, and cut to kLongestLine bytes. Only its outside parts
  // (utilities/outside_text.h) are scrubbed, never the agent's own words: a
  // secret there as a password key's value ("PWD=sa") is replaced by "***";
  // a part where one still stands for the password (six characters or more,
  // as a word of its own; shorter, it is chance) is withheld whole, and so
  // is a line whose own words hold one as a key's value.
  std::string Clean(const std::string& line) const;

 private:
  std::vector<std::string> secrets_;  // longest first, so a longer one goes whole
};

// `text` with control, format and separator characters and malformed UTF-8
// replaced: blanks for tabs and line ends, '?' for the rest.
std::string WithoutControls(const std::string& text);

#endif  // AGENT_LINE_SCRUBBER_H_
