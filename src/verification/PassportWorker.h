#pragma once
// The passport run as a job on a worker of its own: Start returns at once,
// the steps arrive as IUserInterface::OnPassportProgress and the end as
// OnPassportRunFinished (the worker's last call of the job). One job at a
// time. The station keeps one for the window; the console's passports
// command, which opens no device, keeps its own and waits for the end.
//
// Threads. Start, Stop and IsBusy may be called on any thread, also from
// the job's own notifications. The job opens the results file itself (a
// ResultsStore is used by one thread at a time); its messages are
// questions that Stop withdraws.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/UserInterface.h"
#include "export/ArshinParameters.h"
#include "reports/PdfConversion.h"
#include "verification/PassportRun.h"

class QPrinter;

namespace zr3 {

// A job: the run's request and environment, and what the environment points
// at, owned by the job. The environment's db (the job opens resultsPath), pdf, arshinParameters,
// reporter, progress, stop and choosePrinter are set by the worker;
// chooseMetrologist is not used (the front end asks before the job).
struct PassportJobSetup {
  PassportRunRequest request;
  PassportRunEnvironment env;
  std::filesystem::path resultsPath;
  PdfConversion pdf;
  ArshinParameters parameters;
  // Chosen before the job (the window's print dialog); nullptr: nothing is
  // printed. Nothing else may use it until the job has ended.
  std::shared_ptr<QPrinter> printer;
  // Set: not a passport run but the registry export of these stored records
  // (the archive search's ticked ones), each with its stored sticker number,
  // by env.metrologist into env.arshin; the outcome carries its files and
  // the export's own outcome (its boxes are the export's messages).
  std::optional<std::vector<ResultsRecord>> storedExport;
};

class PassportWorker {
 public:
  // `ui` outlives the worker.
  explicit PassportWorker(IUserInterface& ui);
  // Stops the job in hand (it ends at its next device, with its
  // OnPassportRunFinished) and waits for the worker's end.
  ~PassportWorker();
  PassportWorker(const PassportWorker&) = delete;
  PassportWorker& operator=(const PassportWorker&) = delete;

  // Hands the job to the worker and returns at once; false (nothing taken)
  // while a job is queued or going.
  bool Start(PassportJobSetup setup);
  // The job in hand ends at its next device; its open question is
  // withdrawn. Harmless when idle.
  void Stop();
  // A job is queued or going (until just before OnPassportRunFinished).
  bool IsBusy() const;

 private:
  void Loop();
  PassportRunOutcome RunJob(PassportJobSetup& job, const CancellationToken& stop);

  IUserInterface& ui_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::unique_ptr<PassportJobSetup> next_;
  // The job in hand's stop, made fresh for each job.
  std::shared_ptr<CancellationSource> stop_;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: started when everything else is there
};

}  // namespace zr3
