#include <iostream>
#include <string>
#include <vector>

#include "agent/crash_dumps.h"
#include "agent/diagnostics.h"
#include "agent/mutfaknotgonder.h"
#include "agent/options.h"
#include "utilities/utf8.h"

int main(int argc, char** argv) {
  KeepMemoryOutOfCrashDumps();
  // A service starts with no locale; the ODBC driver manager needs UTF-8.
  utf8::UseUtf8Locale();
  Options options;
  std::string error;
  if (!ParseOptions(ProgramArguments(argc, argv), &options, &error)) {
    std::cerr << "mutfaknotgonder: " << error << "\n\n" << kUsage;
    return 2;
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.version) {
    std::cout << kVersion << "\n";
    return 0;
  }
  if (!options.log_path.empty() && !LogToFile(options.log_path, &error)) {
    std::cerr << "mutfaknotgonder: " << error << "\n";
    return 2;
  }
  return options.once ? RunOnce(options) : RunAgent(options);
}
