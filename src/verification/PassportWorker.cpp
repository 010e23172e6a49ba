#include "verification/PassportWorker.h"

#include "app/CHeatMeterVestoraApp.h"
#include "verification/StoredExport.h"

namespace zr3 {

namespace {

// The job's log lines and messages, as the front ends' own reporters give
// them, with the job's stop on every question.
class JobReports final : public QuietUserInterface {
 public:
  JobReports(IUserInterface& ui, CancellationToken stop) : ui_(ui), stop_(std::move(stop)) {}
  void OnLog(const std::string& line) override { ui_.OnLog(line); }
  int Ask(const Question& q) override {
    return ui_.Ask(Question{q.text, q.caption, q.style, stop_});
  }

 private:
  IUserInterface& ui_;
  CancellationToken stop_;
};

}  // namespace

PassportWorker::PassportWorker(IUserInterface& ui) : ui_(ui), thread_([this] { Loop(); }) {}

PassportWorker::~PassportWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
  Stop();
  thread_.join();
}

bool PassportWorker::Start(PassportJobSetup setup) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_ || quit_) return false;
    busy_ = true;
    stop_ = std::make_shared<CancellationSource>();
    next_ = std::make_unique<PassportJobSetup>(std::move(setup));
  }
  cv_.notify_all();
  return true;
}

void PassportWorker::Stop() {
  std::shared_ptr<CancellationSource> stop;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop = stop_;
  }
  // Outside the lock: the question's cancellation callbacks run here.
  if (stop) stop->Cancel();
}

bool PassportWorker::IsBusy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return busy_;
}

void PassportWorker::Loop() {
  for (;;) {
    std::unique_ptr<PassportJobSetup> job;
    CancellationToken stop;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return quit_ || next_; });
      if (!next_) return;
      job = std::move(next_);
      stop = stop_->Token();
      // A job taken at the destruction still runs, stopped at once: it ends
      // with its notification like any other.
      if (quit_) stop_->Cancel();
    }
    const PassportRunOutcome outcome = RunJob(*job, stop);
    job.reset();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
      stop_.reset();
    }
    ui_.OnPassportRunFinished(outcome);
  }
}

PassportRunOutcome PassportWorker::RunJob(PassportJobSetup& job, const CancellationToken& stop) {
  JobReports reporter(ui_, stop);
  PassportRunEnvironment& env = job.env;
  // Its own object on the file: the front end's stays with its thread.
  ResultsStore db;
  if (!db.File().Open(job.resultsPath.string(), false, &reporter)) {
    PassportRunOutcome none;
    none.metrologist = env.metrologist;
    return none;
  }
  env.db = &db;
  if (job.storedExport) {
    PassportRunOutcome outcome;
    outcome.metrologist = env.metrologist;
    outcome.ran = true;
    if (!stop.IsCancelled()) {
      ui_.OnPassportProgress({0, static_cast<int>(job.storedExport->size()), 0, kArshinStep});
      outcome.arshin = ExportStoredToArshin(db, std::move(*job.storedExport), job.parameters, false,
                                            env.metrologist, env.arshin, reporter);
      for (const auto& xml : outcome.arshin.written) outcome.files.push_back({"arshin", xml});
    } else {
      outcome.stopped = true;
    }
    env.db = nullptr;
    return outcome;
  }
  env.pdf = &job.pdf;
  env.arshinParameters = &job.parameters;
  env.reporter = &reporter;
  env.stop = stop;
  env.chooseMetrologist = nullptr;
  env.progress = [this](const PassportProgress& p) { ui_.OnPassportProgress(p); };
  if (QPrinter* printer = job.printer.get())
    env.choosePrinter = [printer] { return printer; };
  else
    env.choosePrinter = nullptr;
  PassportRunOutcome outcome = RunPassports(job.request, env);
  env.db = nullptr;
  return outcome;
}

}  // namespace zr3
