#pragma once
// One verification from the front end's point of view: a heat-calculator
// object with its links, the run installed as task 0 and queued, the wait for
// the worker to finish, and the outcome. The links reach real devices, or the
// devices of a bench (the in-process simulators on a virtual clock for the
// training mode and tests).
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/ConfigFiles.h"
#include "device/DeviceObserver.h"
#include "verification/VerificationRun.h"

namespace zr3 {

class CHeatMeter;
class StartupContext;

// What the links are connected to during one session. Whatever it installs
// (clock, HID backend, serial devices) is in force from its construction to
// its destruction; the session creates its device object after the bench
// and destroys it before.
class ISessionBench {
 public:
  virtual ~ISessionBench() = default;
  // COM port number the stand is reached on; -1 keeps the configured one.
  virtual int StandPort() const = 0;
};

// The in-process simulators on a virtual clock that starts at the local time
// now (`virtualClock` false: on the real clock, for training with real
// countdowns). `scenario`: empty or a calculator scenario name, or a stand
// fault name. nullptr with a reason in *error for an unknown name, or when
// this build carries no simulator.
std::unique_ptr<ISessionBench> MakeSimulatedBench(const std::string& scenario,
                                                  std::string* error,
                                                  bool virtualClock = true);

struct VerifySessionResult {
  // The run reached a verdict and completed (task 0 returned 1).
  bool stored = false;
  // The record is in the results file (false also for a completed run whose
  // write with read-back failed; its report says so).
  bool savedToResults = false;
  std::string serialText;  // empty when no calculator was identified
  std::string verdict;     // "ГОДЕН" or "НЕ ГОДЕН" of a completed run, else empty
  std::filesystem::path reportPath;
  std::string finalStatus;  // the last status text of the worker
};

// The run's settings as start-up left them (folders, conditions, verifier,
// stand port, accepted firmware, report header lines, production database
// switch).
VerificationSettings SettingsFromStartup(const StartupContext& ctx);

class VerifySession {
 public:
  VerifySession() = default;
  VerifySession(const VerifySession&) = delete;
  VerifySession& operator=(const VerifySession&) = delete;

  // Runs one verification and returns when the worker is idle again.
  // `bench` (optional) must outlive the call. `db`: the production-database
  // connection, used when settings.productionDbEnabled is set and no
  // database object was given in the settings. `host` (optional) receives
  // what the main window would show.
  VerifySessionResult Run(const VerificationSettings& settings, IDeviceObserver& observer,
                          ISessionBench* bench = nullptr,
                          const ProductionDbConnection* db = nullptr,
                          IVerificationHost* host = nullptr);

  // "Стоп": thread-safe; the current wait or link read returns and the run
  // takes its failure path. Harmless when no run is going; like the button,
  // it does not reach a run whose task has not started yet.
  void RequestStop();

 private:
  std::mutex mutex_;
  CHeatMeter* device_ = nullptr;
};

}  // namespace zr3
