#include "agent/line_scrubber.h"

#include <algorithm>
#include <iterator>

#include "utilities/outside_text.h"
#include "utilities/utf8.h"

namespace {

const char kMask[] = "***";

// A password shorter than this turns up in ordinary text by chance ("sa" in
// "says", "1" in an address), and a mask there would show it, not hide it.
constexpr size_t kShortestFreeSecret = 6;
// How far back a password key is looked for before a secret: keys padded with
// more blanks than this are a connection string's, masked where it is shown.
constexpr size_t kKeyLookBack = 256;

// Unicode's format characters (category Cf), which a viewer may draw as
// nothing, or use to reorder or join what stands around them.
const char32_t kFormatRanges[][2] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool IsControl(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  // The line and paragraph separators (Zl, Zp): a viewer may break the line there.
  if (cp == 0x2028 || cp == 0x2029) return true;
  return std::any_of(std::begin(kFormatRanges), std::end(kFormatRanges),
                     [cp](const char32_t(&range)[2]) { return cp >= range[0] && cp <= range[1]; });
}

// Letters, digits, '_' and every byte of a non-ASCII character: what joins
// into one word.
bool IsWordByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
         c == '_';
}

// Whether `line` has a password key just before `at`: "PWD=", "Password = {"
// and the like, whatever the letter case.
bool AfterPasswordKey(const std::string& line, size_t at) {
  const size_t stop = at > kKeyLookBack ? at - kKeyLookBack : 0;
  size_t i = at;
  while (i > stop && line[i - 1] == ' ') --i;
  if (i > stop && (line[i - 1] == '{' || line[i - 1] == '"' || line[i - 1] == '\'')) --i;
  while (i > stop && line[i - 1] == ' ') --i;
  if (i == stop || line[i - 1] != '=') return false;
  std::string key;  // reversed, lower case, without blanks
  for (--i; i > stop && key.size() < 8; --i) {
    const char c = line[i - 1];
    if (c != ' ') key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return key.rfind("drowssap", 0) == 0 || key.rfind("dwp", 0) == 0;
}

// Whether a value ends at `end`: the line's end, a blank, ';', or a closing quote or brace.
bool EndsValue(const std::string& line, size_t end) {
  return end == line.size() || line[end] == ' ' || line[end] == ';' || line[end] == '}' ||
         line[end] == '"' || line[end] == '\'';
}

// Whether the secret found at `at` is taken for the password rather than
// chance: as a password key's value, whatever its length; elsewhere only when
// long enough and a word of its own, not part of a longer word.
bool StandsForThePassword(const std::string& line, size_t at, const std::string& secret) {
  const size_t end = at + secret.size();
  if (AfterPasswordKey(line, at) && EndsValue(line, end)) return true;
  if (utf8::Length(secret) < kShortestFreeSecret) return false;
  const bool joined_before = at > 0 && IsWordByte(line[at - 1]) && IsWordByte(secret.front());
  const bool joined_after = end < line.size() && IsWordByte(line[end]) && IsWordByte(secret.back());
  return !joined_before && !joined_after;
}

// Whether any secret stands for the password in `line` at or after `from`.
bool HoldsAny(const std::string& line, size_t from, const std::vector<std::string>& secrets) {
  return std::any_of(secrets.begin(), secrets.end(), [&](const std::string& secret) {
    // A secret the mask holds cannot be told from the mask.
    if (std::string(kMask).find(secret) != std::string::npos)
      return line.find(kMask, from) != std::string::npos;
    for (size_t at = line.find(secret, from); at != std::string::npos;
         at = line.find(secret, at + 1))
      if (StandsForThePassword(line, at, secret)) return true;
    return false;
  });
}

// Whether any secret stands at or after `from` as a password key's value.
bool HoldsAnyKeyValue(const std::string& line, size_t from,
                      const std::vector<std::string>& secrets) {
  return std::any_of(secrets.begin(), secrets.end(), [&](const std::string& secret) {
    for (size_t at = line.find(secret, from); at != std::string::npos;
         at = line.find(secret, at + 1))
      if (AfterPasswordKey(line, at) && EndsValue(line, at + secret.size())) return true;
    return false;
  });
}

// Replaces, at or after `from`, every occurrence of each secret that is a
// password key's value; true when any was found.
bool MaskKeyValues(std::string* line, size_t from, const std::vector<std::string>& secrets) {
  bool found = false;
  for (const std::string& secret : secrets) {
    std::string out(*line, 0, from);
    size_t copied = from;
    for (size_t at = line->find(secret, from); at != std::string::npos;
         at = line->find(secret, at + 1)) {
      if (at < copied || !AfterPasswordKey(*line, at) || !EndsValue(*line, at + secret.size()))
        continue;
      found = true;
      out.append(*line, copied, at - copied);
      out += kMask;
      copied = at + secret.size();
    }
    if (copied == from) continue;
    out.append(*line, copied, std::string::npos);
    *line = std::move(out);
  }
  return found;
}

const char* Withheld(OutsideKind kind) {
  return kind == OutsideKind::kDriverMessage
             ? "(the driver's message is withheld: it contained the password)"
             : "(withheld: it contained the password)";
}

}  // namespace

std::string WithoutControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t begin = i;
    const char32_t cp = utf8::Decode(text, i);
    const bool malformed = cp == 0xFFFD && text.compare(begin, 3, "\xEF\xBF\xBD") != 0;
    if (cp == '\t' || cp == '\n' || cp == '\r')
      out += ' ';
    else if (malformed || IsControl(cp))
      out += '?';
    else
      out.append(text, begin, i - begin);
  }
  return out;
}

void LineScrubber::Keep(const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    // Also as the line will show it once its control characters are replaced.
    for (const std::string& form : {secret, WithoutControls(secret)})
      if (!form.empty() && std::find(secrets_.begin(), secrets_.end(), form) == secrets_.end())
        secrets_.push_back(form);
  }
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string LineScrubber::Clean(const std::string& line) const {
  std::string out;
  bool leaked = false;
  for (const LinePart& part : SplitLine(line)) {
    const size_t from = out.size();
    out += WithoutControls(std::string(part.text));
    if (!part.outside) {
      // The agent's own words are never masked. A password key's value
      // here is outside text that came in unmarked: the line goes whole.
      leaked = leaked || HoldsAnyKeyValue(out, from, secrets_);
      continue;
    }
    // Masking can join the text around a secret into another: mask again.
    for (int pass = 0; pass < 4 && MaskKeyValues(&out, from, secrets_); ++pass) {
    }
    // Anywhere else the mask would show where the password stands, or
    // mask a word the password happens to share: the part goes whole.
    if (HoldsAny(out, from, secrets_)) out.replace(from, std::string::npos, Withheld(part.kind));
  }
  if (leaked) return kWithheldLine;
  if (out.size() > kLongestLine) {
    size_t cut = kLongestLine;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out = out.substr(0, cut) + "...";
  }
  return out;
}
