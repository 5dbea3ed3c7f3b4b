// General utilities for other programs: profile (INI) files, list files and
// window order. The agent itself does not use them. Text is UTF-8.
#ifndef UTILITIES_AYARMODUL_H_
#define UTILITIES_AYARMODUL_H_

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ayarmodul {

// The value of `key` in `section` of the profile file `file`, at most 254
// characters; the empty text when the file, the section or the key is missing.
std::string ReadProfileValue(const std::string& section, const std::string& key,
                             const std::string& file);

// Sets `key` in `section` of `file` to `value`, creating the file, the
// section or the key as needed and keeping every other line. A failure leaves
// the file as it was.
void WriteProfileValue(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& file);

// Appends to `list` every field of the list file at `path`: fields end at a
// comma or a line end; a field in double quotes loses them and may hold
// commas. Stops silently at the first failure.
void LoadListFromFile(std::vector<std::string>& list, const std::string& path);

// Writes every item of `list` to `path` on a line of its own (CR LF),
// replacing the file. An empty list leaves the file untouched. A failure
// shows "Error In WriteList" with the error's number and description.
void SaveListToFile(const std::vector<std::string>& list, const std::string& path);

#ifdef _WIN32
// The same for a list-box control.
void LoadListFromFile(HWND list_box, const std::string& path);
void SaveListToFile(HWND list_box, const std::string& path);

// Puts `window` above every window that is not topmost, and takes it down again.
void PinWindowOnTop(HWND window);
void UnpinWindow(HWND window);
#endif

// The text "Error In WriteList" shows for error `number`.
std::string WriteListErrorText(long number, const std::string& description);

}  // namespace ayarmodul

#endif  // UTILITIES_AYARMODUL_H_
