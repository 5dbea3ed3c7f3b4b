// What the agent reports as it runs: events, not words. The agent calls
// these as things happen; the status printer alone knows the words and
// where they go.
#ifndef AGENT_AGENT_EVENTS_H_
#define AGENT_AGENT_EVENTS_H_

#include <cstdint>
#include <string>

#include "enrichment/cycle.h"
#include "link/baglanmodul.h"
#include "link/work_turn.h"
#include "utilities/status.h"

class AgentEvents {
 public:
  virtual ~AgentEvents() = default;

  // The settings at `path` were read, for a server or a local database.
  virtual void SettingsRead(const std::string& path, bool remote) = 0;
  // The settings file exists but was not read, for reason `why`.
  virtual void SettingsRefused(const std::string& why) = 0;
  // The settings file at `path` changed and was read again; `connection`:
  // its connection text changed, which the next connection uses.
  virtual void SettingsChanged(const std::string& path, bool connection) = 0;
  // The agent started with the settings at `path` (`found`: the file was
  // there), in server or local mode, its first connection attempt as `how`
  // tells of it.
  virtual void Started(const std::string& path, bool found, bool remote,
                       const baglanmodul::LinkAttempt& how) = 0;
  // The connection is opened again, after it was lost or never opened.
  virtual void Reconnecting() = 0;
  // A connection attempt, as `how` tells of it, ended with `result`.
  virtual void ConnectEnded(const baglanmodul::LinkAttempt& how, const Status& result) = 0;
  // The link failed while the agent asked whether it is the one to work.
  virtual void LinkLost(const Status& why) = 0;
  // Whether this agent works on the database changed; `refusal` says why
  // the server cannot coordinate agents, when it cannot.
  virtual void RoleChanged(WorkTurn::Role before, WorkTurn::Role now, const Status& refusal) = 0;
  // The server answered the work lock's call with a failure `why`: this
  // agent neither works nor waits this tick.
  virtual void WorkLockFailed(const Status& why) = 0;
  // Cycle `number` ended with `result`.
  virtual void CycleEnded(uint64_t number, const CycleResult& result) = 0;
  // A step of a cycle was skipped, or left for another writer.
  virtual void StepFailed(const Status& failure) = 0;
  virtual void Stopping() = 0;
  virtual void Closed() = 0;
  // The platform could not make what the agent runs in.
  virtual void CannotStart(const std::string& what) = 0;

  // How a run of one cycle ended, said in one line when it failed.
  enum class Once {
    kDone,
    kAnotherWorks,
    kLockFailed,
    kSettingsUndecodable,  // nothing was sent: the settings file's text is not known
    kCannotConnect,
    kLostBefore,
    kQueryFailed,
    kStepsFailed,
    kLostDuring,
  };
  virtual void OnceEnded(Once end, const baglanmodul::LinkAttempt& how, const Status& connect,
                         const CycleResult& cycle) = 0;
};

#endif  // AGENT_AGENT_EVENTS_H_
