#include "windows/RunController.h"

#include "program/CompositionRoot.h"
#include "storage/ProductionDatabase.h"
#include "verification/StartupContext.h"
#include "verification/Station.h"

namespace zr3 {

RunController::RunController(const CompositionRoot& root, StartupContext& ctx, WindowBridge& bridge)
    : root_(root), ctx_(ctx) {
  productionDbEnabled_ = root_.MakeStationConfig().productionDb.enable != 0;
  station_ = root_.MakeStation(bridge);
}

RunController::~RunController() { Shutdown(); }

void RunController::Start(const RunRequest& request) {
  if (!station_) return;
  VerificationSettings s = root_.RunSettings(ctx_);
  s.verifier = request.verifier;
  // The simulated stand answers on its own port.
  if (root_.StandPort() < 0) s.standPort = request.standPort;
  // A request starts directly only when nothing waits, so a new one cannot overtake older ones. If
  // the station declines, it is queued.
  if (queue_.empty() && station_->StartRun(s)) return;
  queue_.push_back(std::move(s));
}

void RunController::Stop() {
  if (station_) station_->Stop();
}

bool RunController::Active() const { return station_ && (station_->IsBusy() || !queue_.empty()); }

void RunController::RunFinished() {
  if (!station_ || queue_.empty()) return;
  // The entry leaves the queue only after the station has accepted it; otherwise it stays first
  // for the next call.
  if (station_->StartRun(queue_.front())) queue_.erase(queue_.begin());
}

void RunController::Shutdown() {
  // With the station gone, the other methods find a null pointer and do nothing, and the
  // destructor's second call has no effect. RunRecords() still works, because the host remains.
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

void RunController::AddRunRecord(const ResultsRecord& record) { records_.push_back(record); }

const std::vector<ResultsRecord>& RunController::RunRecords() const { return records_; }

}  // namespace zr3
