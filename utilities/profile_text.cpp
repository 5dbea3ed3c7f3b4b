#include "utilities/profile_text.h"

#include <cctype>
#include <vector>

#include "utilities/ascii.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

struct Line {
  std::string body;  // without its line end
  std::string end;   // "\r\n", "\n", "\r" or "" for a last line without one
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t i = 0;
  while (i < text.size()) {
    const size_t stop = text.find_first_of("\r\n", i);
    if (stop == std::string::npos) {
      lines.push_back({text.substr(i), ""});
      break;
    }
    const size_t end_length = text.compare(stop, 2, "\r\n") == 0 ? 2 : 1;
    lines.push_back({text.substr(i, stop - i), text.substr(stop, end_length)});
    i = stop + end_length;
  }
  return lines;
}

// The section name of a "[name]" line; false for any other line.
bool SectionName(const std::string& body, std::string* name) {
  const std::string line = TrimBlanks(body);
  if (line.empty() || line[0] != '[') return false;
  const size_t close = line.find(']');
  if (close == std::string::npos) return false;
  *name = TrimBlanks(line.substr(1, close - 1));
  return true;
}

bool IsComment(const std::string& body) {
  const std::string line = TrimBlanks(body);
  return !line.empty() && (line[0] == ';' || line[0] == '#');
}

// The key of a "key=value" line; false for any other line.
bool KeyOf(const std::string& body, std::string* key, std::string* value) {
  if (IsComment(body)) return false;
  const size_t eq = body.find('=');
  if (eq == std::string::npos) return false;
  *key = TrimBlanks(body.substr(0, eq));
  if (value) {
    *value = TrimBlanks(body.substr(eq + 1));
    if (value->size() >= 2 && (value->front() == '"' || value->front() == '\'') &&
        value->back() == value->front())
      *value = value->substr(1, value->size() - 2);
  }
  return true;
}

}  // namespace

bool FindProfileValue(const std::string& text, const std::string& section, const std::string& key,
                      std::string* value) {
  const std::string wanted_section = TrimBlanks(section), wanted_key = TrimBlanks(key);
  bool in_section = false, seen_section = false;
  for (const Line& line : SplitLines(text)) {
    std::string name;
    if (SectionName(line.body, &name)) {
      // Only the first section of a name counts.
      if (in_section) return false;
      in_section = !seen_section && SameIgnoringCase(name, wanted_section);
      seen_section = seen_section || in_section;
      continue;
    }
    std::string found_key;
    if (in_section && KeyOf(line.body, &found_key, value) &&
        SameIgnoringCase(found_key, wanted_key))
      return true;
  }
  return false;
}

std::string SetProfileValue(const std::string& text, const std::string& section,
                            const std::string& key, const std::string& value) {
  const std::string wanted_section = TrimBlanks(section), wanted_key = TrimBlanks(key);
  std::vector<Line> lines = SplitLines(text);
  // New lines end the way the file's lines do; a new file gets CR LF.
  const std::string newline = !lines.empty() && !lines[0].end.empty() ? lines[0].end : "\r\n";

  long section_line = -1, last_content = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (SectionName(lines[i].body, &name)) {
      if (section_line >= 0) break;
      if (SameIgnoringCase(name, wanted_section))
        section_line = last_content = static_cast<long>(i);
      continue;
    }
    if (section_line < 0) continue;
    std::string found_key;
    if (KeyOf(lines[i].body, &found_key, nullptr) && SameIgnoringCase(found_key, wanted_key)) {
      lines[i].body = found_key + "=" + value;
      last_content = -2;  // replaced in place
      break;
    }
    if (!TrimBlanks(lines[i].body).empty()) last_content = static_cast<long>(i);
  }

  if (section_line < 0) {
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = newline;
    lines.push_back({"[" + wanted_section + "]", newline});
    lines.push_back({wanted_key + "=" + value, newline});
  } else if (last_content != -2) {
    Line added{wanted_key + "=" + value, newline};
    if (lines[last_content].end.empty()) lines[last_content].end = newline, added.end = "";
    lines.insert(lines.begin() + last_content + 1, added);
  }
  std::string out;
  for (const Line& line : lines) out += line.body + line.end;
  return out;
}
