#include "testing/settings_file.h"

#include <fstream>

void WriteSettingsFile(const std::string& path, const std::string& connection_string,
                       const std::string& encoding) {
  std::string escaped;
  for (char c : connection_string) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else
      escaped += c;
  }
  std::ofstream(path, std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"" << encoding
      << "\"?>\r\n<KeloSettings>\r\n  <Database>\r\n"
      << "    <ConnectionString>" << escaped << "</ConnectionString>\r\n"
      << "  </Database>\r\n</KeloSettings>\r\n";
}
