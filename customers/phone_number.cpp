#include "customers/phone_number.h"

#include "customers/digit_folding.h"
#include "utilities/ascii.h"
#include "utilities/utf8.h"

namespace {

enum class Kind { kDigit, kPlus, kSlash, kJoiner, kOther };

// What the character at `at` is to a number, advancing past it; a digit of
// another script is folded to its ASCII digit in `digit`.
Kind Classify(const std::string& text, size_t& at, char* digit) {
  const unsigned char ch = static_cast<unsigned char>(text[at]);
  if (ch < 0x80) {
    ++at;
    if (ch >= '0' && ch <= '9') {
      *digit = static_cast<char>(ch);
      return Kind::kDigit;
    }
    switch (ch) {
      case '+':
        return Kind::kPlus;
      case '/':
        return Kind::kSlash;
      case ' ':
      case '\t':
      case '-':
      case '.':
      case '(':
      case ')':
        return Kind::kJoiner;
      default:
        return Kind::kOther;
    }
  }
  const size_t start = at;
  if (utf8::Decode(text, at) == 0x00A0) return Kind::kJoiner;  // a no-break space
  const std::string folded = FoldDigits(text.substr(start, at - start));
  if (folded.size() != 1) return Kind::kOther;
  *digit = folded[0];
  return Kind::kDigit;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The significant number of `digits`, dialled with a leading '+' or not.
std::string Significant(const std::string& digits, bool plus, const PhoneRule& rule) {
  std::string international;
  if (plus)
    international = digits;
  else if (StartsWith(digits, "00"))
    international = digits.substr(2);
  std::string national;
  if (plus || StartsWith(digits, "00")) {
    if (!StartsWith(international, rule.country_code) || rule.country_code.empty())
      return international.size() < kShortestNumber ? "" : "+" + international;
    national = international.substr(rule.country_code.size());
  } else {
    national = digits;
  }
  // "+90 (0) 532 ..." writes the trunk prefix after the country code too.
  if (StartsWith(national, rule.trunk_prefix)) national.erase(0, rule.trunk_prefix.size());
  return national.size() < kShortestNumber ? "" : national;
}

// A number being read: its digits, and whether a '+' came before them.
struct Piece {
  std::string digits;
  bool plus = false;
};

// Calls `visit` with the significant number of every run of `text` and of
// every part of a run split at '/', until it returns true.
template <typename Visit>
bool ForEachNumber(const std::string& text, const PhoneRule& rule, Visit visit) {
  Piece run, part;
  bool split = false;
  const auto end_part = [&] {
    bool found = false;
    if (split && !part.digits.empty()) {
      const std::string n = Significant(part.digits, part.plus, rule);
      found = !n.empty() && visit(n);
    }
    part = Piece();
    return found;
  };
  const auto end_run = [&] {
    if (end_part()) return true;
    bool found = false;
    if (!run.digits.empty()) {
      const std::string n = Significant(run.digits, run.plus, rule);
      found = !n.empty() && visit(n);
    }
    run = Piece();
    split = false;
    return found;
  };
  for (size_t at = 0; at < text.size();) {
    char digit = 0;
    switch (Classify(text, at, &digit)) {
      case Kind::kDigit:
        run.digits += digit;
        part.digits += digit;
        break;
      case Kind::kPlus:
        // A '+' after digits begins the next number.
        if (!run.digits.empty() && end_run()) return true;
        run.plus = part.plus = true;
        break;
      case Kind::kSlash:
        if (run.digits.empty()) break;
        split = true;
        if (end_part()) return true;
        break;
      case Kind::kJoiner:
        break;
      case Kind::kOther:
        if (end_run()) return true;
        break;
    }
  }
  return end_run();
}

}  // namespace

std::string SignificantNumber(const std::string& caller, const PhoneRule& rule) {
  const std::string text = Trim(caller);
  Piece number;
  for (size_t at = 0; at < text.size();) {
    char digit = 0;
    switch (Classify(text, at, &digit)) {
      case Kind::kDigit:
        number.digits += digit;
        break;
      case Kind::kPlus:
        if (!number.digits.empty() || number.plus) return "";
        number.plus = true;
        break;
      case Kind::kSlash:
      case Kind::kJoiner:
        break;
      case Kind::kOther:
        return "";
    }
  }
  return number.digits.empty() ? "" : Significant(number.digits, number.plus, rule);
}

bool HoldsNumber(const std::string& custom_data, const std::string& significant,
                 const PhoneRule& rule) {
  if (significant.empty()) return false;
  return ForEachNumber(custom_data, rule,
                       [&](const std::string& number) { return number == significant; });
}

std::vector<std::string> NumbersIn(const std::string& custom_data, const PhoneRule& rule) {
  std::vector<std::string> numbers;
  ForEachNumber(custom_data, rule, [&](const std::string& number) {
    numbers.push_back(number);
    return false;
  });
  return numbers;
}

std::string DigitsOf(const std::string& significant) {
  return significant.empty() || significant[0] != '+' ? significant : significant.substr(1);
}
