// Whether the settings file changed since it was last read: the POS's
// integrator edits it (a new password, another server) while the agent runs.
#ifndef AGENT_SETTINGS_WATCH_H_
#define AGENT_SETTINGS_WATCH_H_

#include <cstdint>
#include <string>

class SettingsWatch {
 public:
  // Remembers how the file at `path` looks now, as it is read.
  void Saw(const std::string& path) { seen_ = StampOf(path); }
  // Whether the file at `path` looks otherwise than when it was last seen:
  // created, removed, or written (its time or size).
  bool Changed(const std::string& path) const { return StampOf(path) != seen_; }
  // Whether the file was there when last seen.
  bool existed() const { return seen_.exists; }

 private:
  struct Stamp {
    bool exists = false;
    uintmax_t size = 0;
    int64_t written = 0;  // the file system's own ticks
    bool operator!=(const Stamp& o) const {
      return exists != o.exists || size != o.size || written != o.written;
    }
  };
  static Stamp StampOf(const std::string& path);

  Stamp seen_;
};

#endif  // AGENT_SETTINGS_WATCH_H_
