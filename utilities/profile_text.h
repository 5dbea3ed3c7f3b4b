// Profile (INI) file content as the usual system functions read and write
// it: section and key names without regard to letter case, blanks around
// names and values ignored, a value in matching quotes without them.
#ifndef UTILITIES_PROFILE_TEXT_H_
#define UTILITIES_PROFILE_TEXT_H_

#include <string>

// The value of the first `key` in the first `section` of `text`; false when
// either is missing.
bool FindProfileValue(const std::string& text, const std::string& section, const std::string& key,
                      std::string* value);

// `text` with `key` of `section` set to `value`: the key's line replaced in
// place, or a new line at the end of the section, or a new section at the end.
// Every other line and the text's line endings stay as they were.
std::string SetProfileValue(const std::string& text, const std::string& section,
                            const std::string& key, const std::string& value);

#endif  // UTILITIES_PROFILE_TEXT_H_
