/*
 * Each write is flushed at once, so the text is out before the program goes on.
 */
#include <cstdio>

#include "agent/console.h"

void PrintOut(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void PrintError(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void EndConsole() {}
