// Where what a person asked for at the command line goes: the usage, the
// version, a command-line mistake and the report of --check. On Windows the
// agent is a windowing program, which Windows starts with no console.
#ifndef AGENT_CONSOLE_H_
#define AGENT_CONSOLE_H_

#include <string>

// Writes `text` as it is on standard output, or on standard error.
void PrintOut(const std::string& text);
void PrintError(const std::string& text);

// Before the program exits: a console the program opened for itself (on
// Windows, when nothing started it from one) stays until Enter is pressed,
// so that what was printed there can be read.
void EndConsole();

#endif  // AGENT_CONSOLE_H_
