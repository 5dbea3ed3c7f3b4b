// Writes a POS settings file that names a connection string.
#ifndef TESTING_SETTINGS_FILE_H_
#define TESTING_SETTINGS_FILE_H_

#include <string>

void WriteSettingsFile(const std::string& path, const std::string& connection_string);

#endif  // TESTING_SETTINGS_FILE_H_
