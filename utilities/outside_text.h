// Text from outside the agent (a driver's message, a value from the
// settings) carried inside one of the agent's lines, marked so that what
// scrubs the line for the password can tell it from the agent's own wording:
// only outside text can hold the password, and the agent's words must never
// be masked, or a password such as "password" would show through the mask.
#ifndef UTILITIES_OUTSIDE_TEXT_H_
#define UTILITIES_OUTSIDE_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

enum class OutsideKind { kValue, kDriverMessage };

// `text` marked as outside text of `kind`. Marks already in `text` are
// dropped: all of it is outside text now.
std::string Outside(std::string_view text, OutsideKind kind = OutsideKind::kValue);

// One run of a line: the agent's own text, or one outside part.
struct LinePart {
  std::string_view text;
  bool outside = false;
  OutsideKind kind = OutsideKind::kValue;
};

// `line` in its runs, in order; an outside part left open runs to the end.
std::vector<LinePart> SplitLine(std::string_view line);

// `line` as it reads, without its marks.
std::string Unmarked(std::string_view line);

#endif  // UTILITIES_OUTSIDE_TEXT_H_
