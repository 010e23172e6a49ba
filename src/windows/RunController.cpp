#include "windows/RunController.h"

#include "program/CompositionRoot.h"
#include "storage/ProductionDatabase.h"
#include "verification/StartupContext.h"
#include "verification/Station.h"

namespace zr3 {

// What the main window does for the run, called on the station's worker.
// The out-of-range rows come to the window as OnOutOfRange.
class RunController::Host final : public IVerificationHost {
 public:
  explicit Host(WindowBridge& bridge) : bridge_(bridge) {}
  void ClearAndHideOutOfRange() override {}
  void AppendAndShowOutOfRange(const std::vector<OutOfRangeEntry>&) override {}
  void AppendRunRecord(const ResultsRecord& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(record);
  }
  void ShowReport(const std::filesystem::path& path) override { bridge_.PostShowReport(path); }
  void PassStarted(int pass, int maxPasses, const std::string&) override {
    bridge_.PostPass(pass, maxPasses);
  }
  void PointStarted(int point) override { bridge_.PostPoint(point); }

  std::vector<ResultsRecord> Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

 private:
  WindowBridge& bridge_;
  mutable std::mutex mutex_;
  std::vector<ResultsRecord> records_;
};

RunController::RunController(const CompositionRoot& root, StartupContext& ctx,
                             WindowBridge& bridge)
    : root_(root), ctx_(ctx), host_(std::make_unique<Host>(bridge)) {
  productionDbEnabled_ = root_.MakeStationConfig().productionDb.enable != 0;
  station_ = root_.MakeStation(bridge, host_.get());
}

RunController::~RunController() { Shutdown(); }

void RunController::Start(const RunRequest& request) {
  if (!station_) return;
  VerificationSettings s = root_.RunSettings(ctx_);
  s.verifier = request.verifier;
  // The simulated stand answers on its own port.
  if (root_.StandPort() < 0) s.standPort = request.standPort;
  if (queue_.empty() && station_->StartRun(s)) return;
  queue_.push_back(std::move(s));
}

void RunController::Stop() {
  if (station_) station_->Stop();
}

bool RunController::Active() const {
  return station_ && (station_->IsBusy() || !queue_.empty());
}

void RunController::RunFinished() {
  if (!station_ || queue_.empty()) return;
  if (station_->StartRun(queue_.front())) queue_.erase(queue_.begin());
}

void RunController::Shutdown() {
  queue_.clear();
  // Stop, then the workers end; a run going ends before this returns.
  station_.reset();
}

void RunController::ConnectProductionDatabase(const std::string& resultsPath) {
  if (station_) station_->ConnectProductionDatabase(false, resultsPath);
}

void RunController::CheckResultsFile(const std::filesystem::path& path) {
  if (station_) station_->CheckResultsFile(path);
}

bool RunController::StartPassportRun(PassportJobSetup job) {
  return station_ && station_->StartPassportRun(std::move(job));
}

void RunController::StopPassportRun() {
  if (station_) station_->StopPassportRun();
}

bool RunController::PassportRunActive() const { return station_ && station_->PassportRunBusy(); }

ProductionLink* RunController::Production() const {
  return station_ && productionDbEnabled_ ? &station_->Production() : nullptr;
}

std::vector<ResultsRecord> RunController::RunRecords() const { return host_->Records(); }

}  // namespace zr3
