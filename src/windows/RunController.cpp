#include "windows/RunController.h"

#include <chrono>

#include "app/CHeatMeterVestoraApp.h"
#include "storage/StorageReporter.h"
#include "storage/ProductionDatabase.h"
#include "verification/StartupContext.h"
#include "verification/VerificationRun.h"
#include "verification/VerifySession.h"

namespace zr3 {

// What the main window does for the run, called on the run's worker.
class RunController::Host final : public IVerificationHost {
 public:
  explicit Host(RunController& c) : c_(c) {}
  void ClearAndHideOutOfRange() override {
    c_.outOfRange_.Clear();
    c_.bridge_.PostHideOutOfRange();
  }
  void AppendAndShowOutOfRange(const std::vector<OutOfRangeEntry>& entries) override {
    c_.outOfRange_.Append(entries);
    c_.bridge_.PostShowOutOfRange();
  }
  void AppendRunRecord(const ResultsRecord& record) override {
    std::lock_guard<std::mutex> lock(c_.mutex_);
    c_.records_.push_back(record);
  }
  void ShowReport(const std::filesystem::path& path) override { c_.bridge_.PostShowReport(path); }

 private:
  RunController& c_;
};

RunController::RunController(StartupContext& ctx, WindowBridge& bridge,
                             OutOfRangeList& outOfRange)
    : ctx_(ctx),
      bridge_(bridge),
      outOfRange_(outOfRange),
      host_(std::make_unique<Host>(*this)),
      session_(std::make_unique<VerifySession>()),
      productionDb_(std::make_unique<ProductionDatabase>()) {
  thread_ = std::thread(&RunController::Loop, this);
}

RunController::~RunController() { Shutdown(); }

void RunController::SetBench(BenchFactory factory) {
  std::lock_guard<std::mutex> lock(mutex_);
  bench_ = std::move(factory);
}

RunController::BenchFactory RunController::SimulatorBench(const std::string& scenario,
                                                          bool fast) {
  return [scenario, fast](std::string* error) {
    return MakeSimulatedBench(scenario, error, fast);
  };
}

void RunController::Start(const RunRequest& request) {
  // Taken here, on the window thread: the settings and conditions dialogs
  // change the context there while a run is queued or running.
  VerificationSettings s = SettingsFromStartup(ctx_);
  s.verifier = request.verifier;
  s.standPort = request.standPort;
  std::lock_guard<std::mutex> lock(mutex_);
  if (shutdown_) return;
  queue_.push_back(std::move(s));
  cv_.notify_all();
}

void RunController::Stop() { session_->RequestStop(); }

bool RunController::Active() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_ || !queue_.empty();
}

void RunController::Loop() {
  while (true) {
    VerificationSettings s;
    BenchFactory benchFactory;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [&] { return shutdown_ || !queue_.empty(); });
      if (shutdown_) return;
      s = std::move(queue_.front());
      queue_.erase(queue_.begin());
      running_ = true;
      benchFactory = bench_;
    }
    if (productionDb_->IsConnected()) s.productionDb = productionDb_.get();

    RunSummary summary;
    std::unique_ptr<ISessionBench> bench;
    std::string error;
    if (benchFactory) bench = benchFactory(&error);
    if (benchFactory && !bench) {
      bridge_.OnMessageBox(error, kCaptionInformation, mb::kInformation);
    } else {
      const VerifySessionResult r =
          session_->Run(s, bridge_, bench.get(), &TheApp().DbConnection(), host_.get());
      summary.completed = r.stored;
      summary.stored = r.savedToResults;
      summary.serialText = r.serialText;
      summary.verdict = r.verdict;
      summary.finalStatus = r.finalStatus;
      summary.reportPath = r.reportPath;
    }
    bench.reset();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
    }
    bridge_.PostRunFinished(summary);
  }
}

void RunController::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutdown_ && !thread_.joinable()) return;
    shutdown_ = true;
    queue_.clear();
    cv_.notify_all();
  }
  bridge_.Close();
  // A stop given before the run's task started does not reach it: repeat
  // until the thread has ended.
  if (thread_.joinable()) {
    while (true) {
      session_->RequestStop();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    thread_.join();
  }
}

bool RunController::ConnectProductionDatabase(std::string* error) {
  const ProductionDbConnection& c = TheApp().DbConnection();
  if (!c.enable) return true;
  std::string e;
  if (productionDb_->IsConnected()) productionDb_->Disconnect(e);
  if (productionDb_->Connect(c.host, c.user, c.password, static_cast<unsigned>(c.port), e))
    return true;
  if (error) *error = e;
  return false;
}

ProductionDatabase* RunController::ProductionDb() const {
  return TheApp().DbConnection().enable ? productionDb_.get() : nullptr;
}

std::vector<ResultsRecord> RunController::RunRecords() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

}  // namespace zr3
