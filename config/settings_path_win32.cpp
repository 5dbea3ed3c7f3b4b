#include "config/settings.h"

std::string DefaultSettingsPath() {
  return "C:\\KeloPOS-Restaurant\\Kelouser\\KeloSettings.txt";
}
