// List files: one item per field, in the free format of sequential files.
#ifndef UTILITIES_LIST_TEXT_H_
#define UTILITIES_LIST_TEXT_H_

#include <string>
#include <vector>

// The fields of `text`: a field ends at a comma or a line end (CR LF, LF or
// CR); blanks around it are dropped; a field in double quotes loses them and
// may hold commas. A byte order mark at the start is skipped.
std::vector<std::string> ParseListFields(const std::string& text);

// Each item on a line of its own, ended by CR LF. An item that would not
// read back as itself (a comma, blanks at either end, a leading byte order
// mark) is put in quotes.
std::string FormatListLines(const std::vector<std::string>& items);

namespace ayarmodul {
// Shows a failed save: a message box where there is a desktop, standard error elsewhere.
void ShowWriteListError(const std::string& text);
}  // namespace ayarmodul

#endif  // UTILITIES_LIST_TEXT_H_
