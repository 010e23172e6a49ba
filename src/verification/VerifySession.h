#pragma once
// One verification from start to end for a front end that waits (the
// console): a station for the run, the run started, the wait for its
// OnRunFinished, the outcome. The window uses the Station itself and does
// not wait.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/UserInterface.h"
#include "verification/RunOutcome.h"
#include "verification/Station.h"
#include "verification/VerificationRun.h"

namespace zr3 {

class StartupContext;

// The run's settings as start-up left them (folders, conditions, verifier,
// stand port, accepted firmware, report header lines, production database
// switch).
VerificationSettings SettingsFromStartup(const StartupContext& ctx);

class VerifySession {
 public:
  VerifySession() = default;
  VerifySession(const VerifySession&) = delete;
  VerifySession& operator=(const VerifySession&) = delete;

  // Makes a station with `config` reporting to `ui`, connects the production
  // database when the record is enabled (as the window does at start-up),
  // runs one verification and returns once OnRunFinished has come, with the
  // outcome it carried (a default one, completed false, when the run could
  // not be started).
  RunOutcome Run(const VerificationSettings& settings, IUserInterface& ui,
                 StationConfig config = {});

  // "Стоп": thread-safe; Station::Stop on the session's station, harmless
  // when no run is going.
  void RequestStop();

 private:
  std::mutex mutex_;
  Station* station_ = nullptr;
};

}  // namespace zr3
