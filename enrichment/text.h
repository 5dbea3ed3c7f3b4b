// Small text rules of the cycle.
#ifndef ENRICHMENT_TEXT_H_
#define ENRICHMENT_TEXT_H_

#include <string>

#include "database/value.h"

// The time of day of a call's start as HH:MM:SS (24-hour, fractions dropped);
// null for a null start. A start stored as text is read as an ISO date-time;
// text of another form gives its 8 characters from the 12th on.
Value TimeOfDay(const Value& start);

// Whether `text` (UTF-8) fits a column of `limit` characters (0: any
// length), characters counted as SQL Server counts them in nvarchar: one
// per UTF-16 code unit.
bool FitsColumn(const std::string& text, size_t limit);
// The longest start of `text` that fits such a column, never splitting a character.
std::string CutToColumn(const std::string& text, size_t limit);

#endif  // ENRICHMENT_TEXT_H_
