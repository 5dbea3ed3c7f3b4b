#include "utilities/outside_text.h"

namespace {

// Control characters, which every line's scrubber replaces in what it
// shows, so that they cannot stand for themselves in a line that leaves.
constexpr char kValueStart = '\x0E';
constexpr char kDriverMessageStart = '\x10';
constexpr char kEnd = '\x0F';

bool IsMark(char c) {
  return c == kValueStart || c == kDriverMessageStart || c == kEnd;
}

}  // namespace

std::string Outside(std::string_view text, OutsideKind kind) {
  std::string out(1, kind == OutsideKind::kDriverMessage ? kDriverMessageStart : kValueStart);
  out.reserve(text.size() + 2);
  for (char c : text)
    if (!IsMark(c)) out += c;
  out += kEnd;
  return out;
}

std::vector<LinePart> SplitLine(std::string_view line) {
  std::vector<LinePart> parts;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == kValueStart || c == kDriverMessageStart) {
      const size_t end = line.find(kEnd, i + 1);
      const size_t stop = end == std::string_view::npos ? line.size() : end;
      LinePart part;
      part.text = line.substr(i + 1, stop - i - 1);
      part.outside = true;
      part.kind = c == kValueStart ? OutsideKind::kValue : OutsideKind::kDriverMessage;
      parts.push_back(part);
      i = end == std::string_view::npos ? line.size() : end + 1;
      continue;
    }
    if (c == kEnd) {  // a part's end whose start was cut off
      ++i;
      continue;
    }
    size_t stop = i;
    while (stop < line.size() && !IsMark(line[stop])) ++stop;
    LinePart part;
    part.text = line.substr(i, stop - i);
    parts.push_back(part);
    i = stop;
  }
  return parts;
}

std::string Unmarked(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line)
    if (!IsMark(c)) out += c;
  return out;
}
