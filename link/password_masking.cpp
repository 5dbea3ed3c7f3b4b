#include "link/password_masking.h"

#include <algorithm>
#include <set>
#include <utility>

#include "link/connection_string_pairs.h"

namespace {

// SQL Server takes passwords of at most 128 characters, 4 bytes each in UTF-8.
constexpr size_t kLongestReading = 512;
constexpr size_t kKeysRead = 256;
constexpr size_t kKeysMasked = 16;
// A ';' left unquoted inside a password: the value read across this many.
constexpr int kSegmentsAcross = 8;
// "password", the longest key name that ends a password key: no more of a
// key is needed, however many blanks pad it.
constexpr size_t kKeyTail = 8;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Positions just past the '=' of the first `limit` keys that any reader
// could take for a password key, whatever quoting surrounds them.
std::vector<size_t> PasswordValueStarts(const std::string& text, size_t limit) {
  std::vector<size_t> starts;
  for (size_t eq = text.find('='); eq != std::string::npos && starts.size() < limit;
       eq = text.find('=', eq + 1)) {
    // Reversed, lower case, without blanks. The look back stops at the
    // previous '=' at the latest, so the whole text is read back once.
    std::string key;
    for (size_t i = eq; i > 0 && key.size() < kKeyTail; --i) {
      const char c = text[i - 1];
      if (c == ';' || c == '=' || c == '{' || c == '}' || c == '"' || c == '\'') break;
      if (!IsConnectionStringBlank(c))
        key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    std::reverse(key.begin(), key.end());
    if (EndsWith(key, "password") || EndsWith(key, "pwd")) starts.push_back(eq + 1);
  }
  return starts;
}

size_t SkipBlanks(const std::string& text, size_t i) {
  while (i < text.size() && IsConnectionStringBlank(text[i])) ++i;
  return i;
}

char Closer(char open) {
  return open == '{' ? '}' : open;
}

bool Opens(char c) {
  return c == '{' || c == '"' || c == '\'';
}

// Where a value opened at `open` by a quote or brace closes (a doubled closer
// read as one); text.size() when it never does. `value` gets its content.
size_t ClosingOf(const std::string& text, size_t open, std::string* value) {
  const char close = Closer(text[open]);
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != close) {
      if (value) *value += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == close) {
      if (value) *value += close;
      ++i;
      continue;
    }
    return i;
  }
  return text.size();
}

bool IsPasswordKey(const std::string& key) {
  std::string k;
  for (char c : key)
    if (!IsConnectionStringBlank(c))
      k += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return EndsWith(k, "password") || EndsWith(k, "pwd");
}

class Readings {
 public:
  void Add(const std::string& reading) {
    if (reading.size() > kLongestReading) return;
    AddAnyLength(reading);
  }
  // A value a parser the agent or a driver connects with reads: kept
  // whatever its length, since it is what the driver sends.
  void AddAnyLength(const std::string& reading) {
    if (reading.empty()) return;
    set_.insert(reading);
    const std::string trimmed = TrimBlanks(reading);
    if (!trimmed.empty()) set_.insert(trimmed);
  }
  std::vector<std::string> Take() { return std::vector<std::string>(set_.begin(), set_.end()); }

 private:
  std::set<std::string> set_;
};

void AddReadingsAt(const std::string& text, size_t start, Readings* out) {
  const size_t s = SkipBlanks(text, start);
  // No reading is longer than kLongestReading, so a window that long holds
  // them all, and a hostile text costs no more than that per key.
  const std::string w = text.substr(s, kLongestReading + 2);
  const bool to_end = s + w.size() >= text.size();
  size_t end = std::min(w.find(';'), w.size());
  // An empty value gives nothing: the text after it is no password.
  if (TrimBlanks(w.substr(0, end)).empty()) return;
  // As written, blanks after the '=' included.
  if (s - start + end <= kLongestReading) out->Add(text.substr(start, s - start + end));
  // Unquoted: up to the next ';', then across the following ones.
  for (int k = 0; k < kSegmentsAcross; ++k) {
    out->Add(w.substr(0, end));
    if (end >= w.size()) break;
    end = std::min(w.find(';', end + 1), w.size());
  }
  if (to_end) out->Add(w);
  if (!Opens(w[0])) return;
  // Quoted or braced, with a doubled closer read as one, as OLE DB and ODBC do.
  std::string value;
  ClosingOf(w, 0, &value);
  out->Add(value);
  // Up to the first closer, as a reader that knows no doubling does.
  const char close = Closer(w[0]);
  out->Add(w.substr(1, std::min(w.find(close, 1), w.size()) - 1));
  // FreeTDS reads a braced value up to "};" or the end.
  if (close == '}') {
    size_t stop = w.find("};", 1);
    if (stop == std::string::npos) stop = to_end && w.back() == '}' ? w.size() - 1 : w.size();
    out->Add(w.substr(1, stop - 1));
  }
}

// The strict ODBC grammar: key=value pairs, braced values with "}}" for '}'.
// `passwords`, when given, gets the value of every password key.
bool ParsesAsOdbc(const std::string& text, std::vector<std::string>* passwords = nullptr) {
  size_t i = 0;
  while (i < text.size()) {
    i = SkipBlanks(text, i);
    if (i >= text.size()) break;
    if (text[i] == ';') {
      ++i;
      continue;
    }
    const size_t eq = text.find('=', i);
    if (eq == std::string::npos || eq == i || text.find(';', i) < eq) return false;
    const bool password = passwords && IsPasswordKey(text.substr(i, eq - i));
    i = SkipBlanks(text, eq + 1);
    std::string value;
    if (i < text.size() && text[i] == '{') {
      i = ClosingOf(text, i, &value);
      if (i >= text.size()) return false;
      i = SkipBlanks(text, i + 1);
      if (i < text.size() && text[i] != ';') return false;
    } else {
      const size_t start = i;
      i = std::min(text.find(';', i), text.size());
      value = text.substr(start, i - start);
    }
    if (password) passwords->push_back(value);
  }
  return true;
}

}  // namespace

std::vector<std::string> PasswordReadings(const std::string& text) {
  Readings readings;
  // What the agent's own parser and the ODBC grammar read, whole.
  std::vector<ConnectionStringPair> pairs;
  if (ParseConnectionString(text, &pairs).ok())
    for (const ConnectionStringPair& pair : pairs)
      if (IsPasswordKey(pair.key)) readings.AddAnyLength(pair.value);
  std::vector<std::string> values;
  ParsesAsOdbc(text, &values);
  for (const std::string& value : values) readings.AddAnyLength(value);
  for (size_t start : PasswordValueStarts(text, kKeysRead)) AddReadingsAt(text, start, &readings);
  return readings.Take();
}

bool ParsesAsOleDbOrOdbc(const std::string& text) {
  std::vector<ConnectionStringPair> pairs;
  return ParseConnectionString(text, &pairs).ok() || ParsesAsOdbc(text);
}

std::string MaskPasswords(const std::string& text) {
  const std::vector<size_t> starts = PasswordValueStarts(text, text.size());
  if (starts.empty()) return text;
  // The widest span any reading gives each value.
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t start : starts) {
    const size_t s = SkipBlanks(text, start);
    // Each span may take a pass to the end of the text: past a few keys, more
    // than any real string holds, all the rest is masked instead.
    if (spans.size() == kKeysMasked) {
      spans.emplace_back(s, text.size());
      break;
    }
    size_t end = std::min(text.find(';', s), text.size());
    if (s < text.size() && Opens(text[s])) {
      size_t closed = ClosingOf(text, s, nullptr);
      if (text[s] == '{') closed = std::max(closed, std::min(text.find("};", s + 1), text.size()));
      end = std::max(
          end, closed < text.size() ? std::min(text.find(';', closed), text.size()) : text.size());
    }
    spans.emplace_back(s, end);
    // Every later key stands inside this span.
    if (end >= text.size()) break;
  }
  if (!ParsesAsOleDbOrOdbc(text)) spans.emplace_back(SkipBlanks(text, starts.front()), text.size());
  std::sort(spans.begin(), spans.end());
  std::string out;
  size_t at = 0;
  for (size_t i = 0; i < spans.size();) {
    size_t begin = spans[i].first, end = spans[i].second;
    for (++i; i < spans.size() && spans[i].first <= end; ++i) end = std::max(end, spans[i].second);
    out += text.substr(at, begin - at) + "***";
    at = end;
  }
  return out + text.substr(at);
}
