#include "utilities/atomic_file.h"
#include "utilities/ayarmodul.h"
#include "utilities/list_text.h"

namespace ayarmodul {

std::string WriteListErrorText(long number, const std::string& description) {
  return "Error In WriteList\r\r" + std::to_string(number) + " - " + description;
}

void LoadListFromFile(std::vector<std::string>& list, const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes).ok()) return;
  for (std::string& item : ParseListFields(bytes)) list.push_back(std::move(item));
}

void SaveListToFile(const std::vector<std::string>& list, const std::string& path) {
  if (list.empty()) return;
  if (const Status s = ReplaceFileContent(path, FormatListLines(list)); !s.ok())
    ShowWriteListError(WriteListErrorText(s.native_error(), s.message()));
}

}  // namespace ayarmodul
