// A child process for tests that run the built agent as a user would.
#ifndef TESTING_PROCESS_H_
#define TESTING_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

class Process {
 public:
  // Starts `program` with `args`; its standard error goes to `stderr_path`.
  Process(const std::string& program, const std::vector<std::string>& args,
          const std::string& stderr_path);
  ~Process();  // kills a child still running

  void Signal(int signal);
  pid_t pid() const { return pid_; }
  // Waits up to `timeout`; false when the child is still running then.
  bool Wait(std::chrono::milliseconds timeout, int* exit_code);
  // The most memory the child held resident, once it has ended (KiB).
  long peak_resident_kib() const { return peak_resident_kib_; }

 private:
  pid_t pid_ = -1;
  long peak_resident_kib_ = 0;
};

#endif  // TESTING_PROCESS_H_
