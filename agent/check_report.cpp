/*
 * Turns findings into a report of bounded width and length. ReportLines cleans and wraps each
 * finding into a block, drops blocks that only say ok when there are too many lines, and ends with
 * a summary whose verdict is the worst one found.
 */
#include "agent/check_report.h"

namespace {

constexpr size_t kVerdictWidth = 8;  // "problem" and a blank

// Columns `text` takes: one per character of UTF-8.
size_t Columns(const std::string& text) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so a two-byte letter such
  // as "ğ" takes one column.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The byte offset after `columns` characters of `text`.
size_t BytesOf(const std::string& text, size_t columns) {
  size_t at = 0;
  for (size_t n = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && n++ == columns) break;
  }
  return at;
}

// `text` in lines of `width` columns, broken at blanks where it can.
std::vector<std::string> Wrap(std::string text, size_t width) {
  std::vector<std::string> lines;
  while (Columns(text) > width) {
    const size_t limit = BytesOf(text, width);
    size_t cut = text.rfind(' ', limit);
    // A blank in the first half would leave a very short line, so the text is cut at the full
    // width instead. With a limit of 10 and the last blank at 3, the cut falls at 10; with the
    // blank at 7, it falls there.
    if (cut == std::string::npos || cut < limit / 2) cut = limit;
    lines.push_back(text.substr(0, cut));
    text = text.substr(cut == limit ? cut : cut + 1);
  }
  lines.push_back(text);
  return lines;
}

std::string Led(Verdict verdict, const std::string& text) {
  std::string line = VerdictWord(verdict);
  line.resize(kVerdictWidth, ' ');
  return line + text;
}

}  // namespace

const char* VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kWarning:
      return "warning";
    case Verdict::kProblem:
      return "problem";
  }
  return "";
}

std::vector<std::string> ReportLines(const std::vector<Finding>& findings,
                                     const std::function<std::string(const std::string&)>& clean) {
  std::vector<std::vector<std::string>> blocks;
  size_t problems = 0, warnings = 0, total = 0;
  for (const Finding& f : findings) {
    std::string text = f.section + ": " + f.what + (f.todo.empty() ? "" : "; do: " + f.todo);
    std::vector<std::string> block;
    // Continued lines are indented under the text they continue.
    bool first = true;
    // Cleaning comes before wrapping, since a secret split over two lines would no longer match as
    // a whole. The extra 2 leaves room for the indent of continued lines.
    for (const std::string& part : Wrap(clean(text), kReportWidth - kVerdictWidth - 2)) {
      block.push_back(Led(f.verdict, (first ? "" : "  ") + part));
      first = false;
    }
    total += block.size();
    blocks.push_back(std::move(block));
    problems += f.verdict == Verdict::kProblem;
    warnings += f.verdict == Verdict::kWarning;
  }
  size_t left_out = 0;
  // One line is kept free for the summary. Blocks are emptied from the last finding backwards, and
  // only those with verdict ok; `findings` and `blocks` share their indexes, so blocks are
  // cleared, not erased.
  for (size_t i = blocks.size(); i-- > 0 && total > kReportLines - 1;) {
    if (findings[i].verdict != Verdict::kOk) continue;
    total -= blocks[i].size();
    left_out += blocks[i].size();
    blocks[i].clear();
  }
  std::vector<std::string> lines;
  for (const auto& block : blocks)
    for (const std::string& line : block) {
      // Warnings and problems alone may still be too many; the rest is counted as left out.
      if (lines.size() < kReportLines - 1)
        lines.push_back(line);
      else
        ++left_out;
    }
  const auto counted = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string sum =
      problems ? counted(problems, "problem", "problems") + ", " +
                     counted(warnings, "warning", "warnings") + ": the agent cannot work here"
      : warnings ? counted(warnings, "warning", "warnings") + ": the agent can work here"
                 : "ready: the agent can work here";
  if (left_out) sum += " (" + std::to_string(left_out) + " lines left out)";
  lines.push_back(Led(problems   ? Verdict::kProblem
                      : warnings ? Verdict::kWarning
                                 : Verdict::kOk,
                      "summary: " + sum));
  return lines;
}
