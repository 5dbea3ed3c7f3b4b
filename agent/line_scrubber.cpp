#include "agent/line_scrubber.h"

#include <algorithm>

#include "utilities/utf8.h"

namespace {

const char kMask[] = "***";

bool IsControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F;
}

bool HoldsAny(const std::string& line, const std::vector<std::string>& secrets) {
  return std::any_of(secrets.begin(), secrets.end(), [&](const std::string& secret) {
    return line.find(secret) != std::string::npos;
  });
}

// Replaces every occurrence of each secret once; true when any was found.
bool MaskOnce(std::string* line, const std::vector<std::string>& secrets) {
  bool found = false;
  for (const std::string& secret : secrets) {
    size_t at = line->find(secret);
    if (at == std::string::npos) continue;
    found = true;
    std::string out;
    size_t from = 0;
    for (; at != std::string::npos; at = line->find(secret, from)) {
      out.append(*line, from, at - from);
      out += kMask;
      from = at + secret.size();
    }
    out.append(*line, from, std::string::npos);
    *line = std::move(out);
  }
  return found;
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
  std::string out = WithoutControls(line);
  // Masking can join the text around a secret into another: mask again.
  for (int pass = 0; pass < 4 && MaskOnce(&out, secrets_); ++pass) {
  }
  if (out.size() > kLongestLine) {
    size_t cut = kLongestLine;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out = out.substr(0, cut) + "...";
  }
  return HoldsAny(out, secrets_) ? kWithheldLine : out;
}
