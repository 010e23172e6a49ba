#pragma once
// Starts and stops verifications for the window: the holder of the
// long-lived station the composition root makes. The one place (with
// WindowBridge) that knows the station: a run is started and the call
// returns at once; the station's worker runs it, never the window thread;
// "Стоп" only asks the run to end. Every method is called on the window
// thread.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/ResultsRecord.h"
#include "verification/VerificationRun.h"
#include "windows/WindowBridge.h"

namespace zr3 {

class CompositionRoot;
class ProductionLink;
class Station;
struct PassportJobSetup;
class StartupContext;

// What the window knows when the operator starts a run.
struct RunRequest {
  std::string verifier;
  int standPort = -1;
};

class RunController {
 public:
  // The station reports to `bridge`; `root` outlives this object.
  RunController(const CompositionRoot& root, StartupContext& ctx, WindowBridge& bridge);
  ~RunController();
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;

  // Takes the run's settings now (the settings and conditions dialogs change
  // the context while a run goes) and starts it, or queues it behind the run
  // going: two quick presses make two runs, one after the other. Returns at
  // once.
  void Start(const RunRequest& request);
  // "Стоп": the running run takes its failure path and its open question is
  // withdrawn. Never waits.
  void Stop();
  // Runs queued or running.
  bool Active() const;
  // The run's OnRunFinished reached the window: the next queued run starts.
  void RunFinished();
  // Program end, after the bridge was closed: queued runs are dropped, the
  // running one stopped and the station's workers ended.
  void Shutdown();

  // The 1500 ms start-up step: the station's production worker connects to
  // the production database when it is enabled (a connection open before is
  // closed first) and sends the queue of `resultsPath`; a failure comes
  // through the bridge. Returns at once.
  void ConnectProductionDatabase(const std::string& resultsPath);
  // The start-up's whole-file check of the results file, on the station's
  // worker; returns at once.
  void CheckResultsFile(const std::filesystem::path& path);

  // The passport run as the station's job; returns at once (false: one is
  // going, or the program is ending). Its steps and end come through the
  // bridge.
  bool StartPassportRun(PassportJobSetup job);
  // The passport run ends at its next device. Never waits.
  void StopPassportRun();
  bool PassportRunActive() const;

  // The station's production link, for report-data changes and the queue
  // (both handed to its worker); nullptr when that link is off.
  ProductionLink* Production() const;

  // A run's record reached the window (before its OnRunFinished).
  void AddRunRecord(const ResultsRecord& record);
  // Every record produced by a run since the program started.
  const std::vector<ResultsRecord>& RunRecords() const;

 private:
  const CompositionRoot& root_;
  StartupContext& ctx_;
  std::vector<ResultsRecord> records_;
  bool productionDbEnabled_ = false;
  std::vector<VerificationSettings> queue_;  // taken when each run was asked for
  // Last: destroyed first, so that its workers have ended before anything they use goes.
  std::unique_ptr<Station> station_;
};

}  // namespace zr3
