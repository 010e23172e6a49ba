#pragma once
// "Печать паспортов (списком)..." (32791): the passport list dialog titled
// "Печать паспортов", pre-filled with the serial numbers of the last protocol
// list, "Дубликат" ticked and locked; after OK the window's print dialog
// (starting with the printer chosen last) and the metrologist selection
// window for the registry export, then the passport run as the station's
// job: the command returns to the event loop at once, a progress window
// "Печать паспортов" shows the device in hand and stops the run between
// devices, and the end comes as Finished with the one box of what was not
// made.
#include <QPointer>
#include <QProgressDialog>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/ArshinParameters.h"
#include "storage/ResultsRecord.h"

class QPrinter;
class QWidget;

namespace zr3 {

class IUserInterface;
class ResultsStore;
class RunController;
class StartupContext;
struct PassportProgress;
struct PassportRunOutcome;

inline constexpr const char* kPassportRunGoingMessage =
    "Печать паспортов уже выполняется. Дождитесь её окончания.";
inline constexpr const char* kPassportProgressTitle = "Печать паспортов";
inline constexpr const char* kPassportStopButton = "Остановить";
inline constexpr const char* kPassportStoppingText = "Остановка после текущего прибора...";
inline constexpr const char* kPassportStartingText = "Подготовка...";

class PassportPrintingCommand {
 public:
  // Start-up: the registry exporter is looked for and its parameters read,
  // once for the program's life.
  // The runs go to `runs`' station.
  PassportPrintingCommand(QWidget* window, const StartupContext& ctx, RunController& runs);
  ~PassportPrintingCommand();
  PassportPrintingCommand(const PassportPrintingCommand&) = delete;
  PassportPrintingCommand& operator=(const PassportPrintingCommand&) = delete;

  // The command: true when the run's job was started (its end comes as
  // Finished); false when the list dialog was cancelled or a run is going.
  bool Run(const std::vector<uint32_t>& serials, ResultsStore& db, IUserInterface* reporter);
  // The job's step and end, on the window thread (through the bridge).
  void ShowProgress(const PassportProgress& progress);
  void Finished(const PassportRunOutcome& outcome);
  // A run started here has not ended yet.
  bool Running() const { return running_; }
  QProgressDialog* ProgressWindow() const { return progress_; }

  // The registry export of stored records (the archive search's ticked
  // ones): the metrologist asked for as in the passport run, each record
  // with its stored sticker number; the outcome's box says what went. The
  // exporter runs as the station's job (returns at once, as Run).
  void ExportRecords(const std::vector<ResultsRecord>& records, ResultsStore& db,
                     IUserInterface* reporter, QWidget* over);

  // Reads arshin_params.txt again (after the parameters dialog wrote it).
  void ReloadParameters();

  // The export's metrologist: chosen at the first export, kept from then on.
  const std::string& Metrologist() const { return metrologist_; }
  bool ExporterFound() const { return !exporter_.empty(); }

 private:
  QPrinter* ChoosePrinter();
  bool ChooseMetrologist(QWidget* over);
  void ReportParameterProblems(IUserInterface* reporter);

  // The job has started: the progress window over `over`; the end's box
  // goes to `reporter` (nullptr: none, the export says its own).
  void Started(IUserInterface* reporter, QWidget* over, int devices);
  void CloseProgress();

  QWidget* window_;
  const StartupContext& ctx_;
  RunController& runs_;
  bool running_ = false;
  IUserInterface* reporter_ = nullptr;  // the running command's
  QPointer<QProgressDialog> progress_;
  std::filesystem::path exporter_;
  ArshinParameters parameters_;
  std::vector<std::string> parameterProblems_;
  // Shared with the job that prints on it; not touched here while it runs.
  std::shared_ptr<QPrinter> printer_;
  std::string metrologist_;
};

}  // namespace zr3
