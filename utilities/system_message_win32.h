// The words Windows has for one of its error numbers.
#ifndef UTILITIES_SYSTEM_MESSAGE_WIN32_H_
#define UTILITIES_SYSTEM_MESSAGE_WIN32_H_

#include <string>

// The system's message for error `number` (GetLastError's), without its line
// end; "error N" when the system has none.
std::string SystemMessage(unsigned long number);

#endif  // UTILITIES_SYSTEM_MESSAGE_WIN32_H_
