#pragma once
// Starts and stops verifications for the window. The one place (with
// WindowBridge) that knows the verification session: a run is queued and the
// call returns at once; the session runs on a thread owned here, never on
// the window thread; "Стоп" only asks the run to end.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reports/OutOfRangeList.h"
#include "storage/ResultsRecord.h"
#include "verification/VerificationRun.h"
#include "windows/WindowBridge.h"

namespace zr3 {

class ISessionBench;
class ProductionDatabase;
class StartupContext;
class VerifySession;
struct ProductionDbConnection;

// What the window knows when the operator starts a run.
struct RunRequest {
  std::string verifier;
  int standPort = -1;
};

class RunController {
 public:
  // What the links are connected to in training mode (nullptr: the real
  // devices). Called on the run thread before every run.
  using BenchFactory = std::function<std::unique_ptr<ISessionBench>(std::string* error)>;

  RunController(StartupContext& ctx, WindowBridge& bridge, OutOfRangeList& outOfRange);
  ~RunController();
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;

  void SetBench(BenchFactory factory);
  // The in-process simulators; `fast`: on the virtual clock.
  static BenchFactory SimulatorBench(const std::string& scenario, bool fast);

  // Queues one run; returns at once. Two quick presses queue two runs.
  void Start(const RunRequest& request);
  // "Стоп": the running run takes its failure path. Never waits.
  void Stop();
  // Runs queued or running.
  bool Active() const;
  // Program end: questions are cancelled, queued runs dropped, the running
  // one stopped and its thread joined.
  void Shutdown();

  // The 1500 ms start-up step: connect to the production database when it is
  // enabled (a connection open before is closed first). False with the
  // client library's error text.
  bool ConnectProductionDatabase(std::string* error);

  // The production database the runs store into, for the report data
  // changes of the window thread (its operations take their own locks);
  // nullptr when that link is off.
  ProductionDatabase* ProductionDb() const;

  // Every record produced by a run since the program started.
  std::vector<ResultsRecord> RunRecords() const;

 private:
  class Host;
  void Loop();

  StartupContext& ctx_;
  WindowBridge& bridge_;
  OutOfRangeList& outOfRange_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<VerifySession> session_;
  std::unique_ptr<ProductionDatabase> productionDb_;
  BenchFactory bench_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<VerificationSettings> queue_;  // taken when each run was asked for
  bool running_ = false;
  bool shutdown_ = false;
  std::vector<ResultsRecord> records_;
  std::thread thread_;
};

}  // namespace zr3
