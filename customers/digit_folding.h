// The digits a text holds under a folding that can only widen a match, so
// that the agent can rule out, without the database, every customer whose
// CustomData cannot contain a caller's digits.
//
// The claim: when a caller value made only of the ASCII digits D is found by
// LIKE '%D%' in a text T under any collation, D is a substring of
// FoldDigits(T). A collation finds D where some substring S of T compares
// equal to D. Each character of S then either weighs as digits equal to D's
// at that place, or weighs nothing at the first level (ignorable). Every
// character that any collation weighs as digits (decimal digits of every
// script, their fullwidth, superscript, subscript, circled and other
// compatibility forms, number dingbats) folds to exactly those digits, and
// every other character folds to nothing, so FoldDigits(S) == D; and since
// the folding works character by character, FoldDigits(S) stands whole inside
// FoldDigits(T). Characters that fold to more than they weigh (a Han number
// sign) can only add candidates. The assumption: no collation reads a run of
// digits as a number (ICU's numeric ordering, off by default and in every SQL
// Server collation), for then "0532" would equal "532".
#ifndef CUSTOMERS_DIGIT_FOLDING_H_
#define CUSTOMERS_DIGIT_FOLDING_H_

#include <string>

// The ASCII digits `text` (UTF-8) folds to, in order; malformed bytes fold to nothing.
std::string FoldDigits(const std::string& text);

#endif  // CUSTOMERS_DIGIT_FOLDING_H_
