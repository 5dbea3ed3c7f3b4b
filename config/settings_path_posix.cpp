#include "config/settings.h"

// The POS's drive C: maps to the file system root here.
std::string DefaultSettingsPath() {
  return "/KeloPOS-Restaurant/Kelouser/KeloSettings.txt";
}
