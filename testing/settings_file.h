// Writes a POS settings file that names a connection string.
#ifndef TESTING_SETTINGS_FILE_H_
#define TESTING_SETTINGS_FILE_H_

#include <string>

// `connection_string` is written as it stands, in the bytes of `encoding`,
// which the file's XML declaration names.
void WriteSettingsFile(const std::string& path, const std::string& connection_string,
                       const std::string& encoding = "utf-8");

#endif  // TESTING_SETTINGS_FILE_H_
