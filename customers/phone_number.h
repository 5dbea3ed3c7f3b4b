// Telephone numbers as people type them, compared as numbers: "0532 555 12
// 34", "+90 (532) 555-1234" and "5325551234" are one number. Each is reduced
// to its national significant number, the digits that are the same however
// the number is dialled.
#ifndef CUSTOMERS_PHONE_NUMBER_H_
#define CUSTOMERS_PHONE_NUMBER_H_

#include <string>
#include <vector>

// The dialling rules of the site's own country.
struct PhoneRule {
  std::string country_code = "90";  // 1 to 3 digits
  std::string trunk_prefix = "0";   // digits, or empty where none is dialled
};

// Fewer significant digits than this name no line: extensions, counts, codes.
constexpr size_t kShortestNumber = 7;

// The number a caller value is, as a whole once trimmed: digit runs joined
// only by blanks, '-', '.', '/' and brackets, after an optional leading '+'.
// Its national significant number when it is of the rule's country (or has
// no international prefix); '+' and its international digits when it is of
// another; empty when the value is not one number or it is too short.
std::string SignificantNumber(const std::string& caller, const PhoneRule& rule);

// True when `custom_data` holds, as one run of digits or as one part of a run
// split at '/', a number whose SignificantNumber is `significant` (not empty).
bool HoldsNumber(const std::string& custom_data, const std::string& significant,
                 const PhoneRule& rule);

// Every number `custom_data` holds as HoldsNumber reads it, significant, in
// order; a number written twice is listed twice.
std::vector<std::string> NumbersIn(const std::string& custom_data, const PhoneRule& rule);

// The ASCII digits of a SignificantNumber, without its '+'.
std::string DigitsOf(const std::string& significant);

#endif  // CUSTOMERS_PHONE_NUMBER_H_
