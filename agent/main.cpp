/*
 * Prepares the process, turns the arguments into `Options` and hands over to the check, the single
 * cycle or the running agent, whose result becomes the exit code. A refused command line or log
 * file ends with 2 instead. Help and version are answered before a log is opened.
 */
#include <string>
#include <vector>

#include "agent/check.h"
#include "agent/console.h"
#include "agent/crash_dumps.h"
#include "agent/diagnostics.h"
#include "agent/mutfaknotgonder.h"
#include "agent/options.h"
#include "utilities/utf8.h"

namespace {

int Run(int argc, char** argv) {
  Options options;
  if (const Status parsed = ParseOptions(ProgramArguments(argc, argv), &options); !parsed.ok()) {
    PrintError(Scrubbed("mutfaknotgonder: " + parsed.message()) + "\n\n" + kUsage);
    return 2;
  }
  if (options.help) {
    PrintOut(kUsage);
    return 0;
  }
  if (options.version) {
    PrintOut(std::string(kVersion) + "\n");
    return 0;
  }
  // Opened before a mode starts, so that its first lines reach the file too.
  if (!options.log_path.empty()) {
    if (const Status logging = LogToFile(options.log_path); !logging.ok()) {
      PrintError(Scrubbed("mutfaknotgonder: " + logging.message()) + "\n");
      return 2;
    }
  }
  if (options.check) return RunCheck(options);
  return options.once ? RunOnce(options) : RunAgent(options);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, before the settings' password can be in memory.
  KeepMemoryOutOfCrashDumps();
  // A service starts with no locale; the ODBC driver manager needs UTF-8.
  utf8::UseUtf8Locale();
  const int code = Run(argc, argv);
  EndConsole();
  return code;
}
