// Where a connection string may hold a password under any reading of it: the
// OLE DB grammar, ODBC's braces, FreeTDS's, a quote never closed, a ';' the
// writer forgot to quote. Used to keep the password out of every line the
// agent writes.
#ifndef LINK_PASSWORD_MASKING_H_
#define LINK_PASSWORD_MASKING_H_

#include <string>
#include <vector>

// Every non-empty text that some reading of `text` takes as the value of a
// password key (a key ending in "password" or "pwd", in any letter case and
// spacing, wherever it stands, quoted or not): whole, the values that the
// agent's own parser and the ODBC grammar read; then the value unquoted,
// braced and quoted with doubled closers read as one or not, up to the next
// ';' and across the next few, and up to the end of the text. Of these other
// readings, those longer than any password SQL Server accepts are left out,
// and keys past the first 256 (MaskPasswords still masks them), so that a
// hostile text costs linear time and bounded memory.
std::vector<std::string> PasswordReadings(const std::string& text);

// Whether `text` is well formed under the OLE DB grammar or ODBC's.
bool ParsesAsOleDbOrOdbc(const std::string& text);

// `text` with the value of every password key, under every reading, replaced
// by "***"; when the text is not a well-formed connection string, everything
// after the first password key, and everything after the sixteenth.
std::string MaskPasswords(const std::string& text);

#endif  // LINK_PASSWORD_MASKING_H_
