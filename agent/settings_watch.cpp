#include "agent/settings_watch.h"

#include <filesystem>

SettingsWatch::Stamp SettingsWatch::StampOf(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path file = fs::u8path(path);
  Stamp stamp;
  const fs::file_status status = fs::status(file, error);
  if (error || !fs::exists(status)) return stamp;
  stamp.exists = true;
  stamp.size = fs::is_regular_file(status) ? fs::file_size(file, error) : 0;
  if (error) stamp.size = 0;
  const fs::file_time_type written = fs::last_write_time(file, error);
  if (!error) stamp.written = written.time_since_epoch().count();
  return stamp;
}
