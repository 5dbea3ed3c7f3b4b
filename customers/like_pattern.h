// Patterns that match a caller value only as itself inside a customer's text.
#ifndef CUSTOMERS_LIKE_PATTERN_H_
#define CUSTOMERS_LIKE_PATTERN_H_

#include <string>

// `value` with the LIKE wildcards and the escape character itself escaped by
// a backslash, so that it matches only itself after `LIKE ... ESCAPE '\'`.
std::string EscapeLike(const std::string& value);

// `value` with each LIKE wildcard of SQL Server (%, _ and [) put in brackets,
// so that it matches only itself after a LIKE without an ESCAPE clause.
std::string BracketLikeWildcards(const std::string& value);

#endif  // CUSTOMERS_LIKE_PATTERN_H_
