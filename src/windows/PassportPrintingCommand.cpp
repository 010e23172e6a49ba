#include "windows/PassportPrintingCommand.h"

#include <algorithm>

#include <QApplication>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>

#include "app/CHeatMeterVestoraApp.h"
#include "app/ChildProcess.h"
#include "app/Settings.h"
#include "export/ArshinExport.h"
#include "printing/PassportFonts.h"
#include "reports/PdfConversion.h"
#include "storage/ResultsStore.h"
#include "verification/PassportRun.h"
#include "verification/PassportWorker.h"
#include "verification/ProductionLink.h"
#include "verification/StartupContext.h"
#include "windows/MainWindow.h"
#include "windows/PassportListDialog.h"
#include "windows/RunController.h"
#include "windows/VerifierListDialog.h"

namespace zr3 {

namespace {

// The command's dialogs show the arrow whatever cursor is set meanwhile.
class ArrowWhileOpen {
 public:
  // Override cursors form a stack, so leaving the scope brings back the wait cursor set beneath
  // this one.
  ArrowWhileOpen() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
  ~ArrowWhileOpen() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

PassportPrintingCommand::PassportPrintingCommand(QWidget* window, const StartupContext& ctx,
                                                 RunController& runs)
    : window_(window), ctx_(ctx), runs_(runs) {
  InstallPassportFontSubstitution();
  exporter_ = FindHelperProgram(ctx_.ProgramDir(), kArshinExporterProgram);
  parameters_ = LoadArshinParameters(ctx_.ProgramDir() / kArshinFolder / kArshinParametersFile,
                                     &parameterProblems_);
}

// Defined here because the header only forward-declares QPrinter, and unique_ptr needs the
// complete type to delete it.
PassportPrintingCommand::~PassportPrintingCommand() = default;

QPrinter* PassportPrintingCommand::ChoosePrinter() {
  if (!printer_) {
    printer_ = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer_->setPageOrientation(QPageLayout::Landscape);
  }
  ArrowWhileOpen arrow;
  QPrintDialog dialog(printer_.get(), window_);
  dialog.setObjectName("PassportPrintDialog");
  // All pages; copies and collation are the driver's.
  dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  return dialog.exec() == QDialog::Accepted ? printer_.get() : nullptr;
}

void PassportPrintingCommand::ReloadParameters() {
  parameterProblems_.clear();
  parameters_ = LoadArshinParameters(ctx_.ProgramDir() / kArshinFolder / kArshinParametersFile,
                                     &parameterProblems_);
  // A name chosen before that is no longer in the list is asked again.
  if (std::find(parameters_.metrologists.begin(), parameters_.metrologists.end(), metrologist_) ==
      parameters_.metrologists.end())
    metrologist_.clear();
}

void PassportPrintingCommand::ReportParameterProblems(IUserInterface* reporter) {
  // Lines of the parameters file that could not be read, said once.
  if (!reporter || parameterProblems_.empty()) return;
  std::string text = "Не прочитаны строки файла параметров выгрузки:";
  for (const std::string& p : parameterProblems_) {
    reporter->OnLog(p + "\r\n");
    text += "\r\n" + p;
  }
  reporter->Ask(Question{text, kCaptionInformation, mb::kExclamation, {}});
  parameterProblems_.clear();
}

bool PassportPrintingCommand::ChooseMetrologist(QWidget* over) {
  if (!metrologist_.empty()) return true;
  ArrowWhileOpen arrow;
  std::string chosen;
  MetrologistDialog dialog(parameters_.metrologists, chosen, over ? over : window_);
  if (dialog.exec() != QDialog::Accepted) return false;
  metrologist_ = chosen;
  return !metrologist_.empty();
}

void PassportPrintingCommand::ExportRecords(const std::vector<ResultsRecord>& records,
                                            ResultsStore& db, IUserInterface* reporter,
                                            QWidget* over) {
  if (exporter_.empty() || records.empty() || !reporter) return;
  if (running_) {
    reporter->Ask(Question{kPassportRunGoingMessage, kCaptionInformation, mb::kExclamation, {}});
    return;
  }
  ReportParameterProblems(reporter);
  if (!ChooseMetrologist(over)) return;
  // The exporter runs on the station's passport worker; its boxes come
  // through the bridge.
  PassportJobSetup job;
  job.storedExport = records;
  job.parameters = parameters_;
  job.resultsPath = db.File().Path();
  job.env.arshin.exportFolder =
      DocumentFolder(ctx_.ProgramDir() / kArshinFolder);  // ARSHIN/УЧЕБНЫЙ in training
  job.env.arshin.exporter = exporter_;
  job.env.metrologist = metrologist_;
  if (!runs_.StartPassportRun(std::move(job))) {
    reporter->Ask(Question{kPassportRunGoingMessage, kCaptionInformation, mb::kExclamation, {}});
    return;
  }
  Started(nullptr, over ? over : window_, static_cast<int>(records.size()));
}

bool PassportPrintingCommand::Run(const std::vector<uint32_t>& serials, ResultsStore& db,
                                  IUserInterface* reporter) {
  if (running_) {
    if (progress_) {
      progress_->show();
      progress_->raise();
    }
    if (reporter)
      reporter->Ask(Question{kPassportRunGoingMessage, kCaptionInformation, mb::kExclamation, {}});
    return false;
  }
  PassportListValues values;
  values.title = "Печать паспортов";
  values.serials.Assign(serials);
  values.forceDuplicate = true;
  {
    PassportListDialog dialog(values, AppProfile(), ctx_.Settings().useBarCodeScanner != 0,
                              window_);
    dialog.SetStickerLookup([&db, reporter](
                                uint32_t serial) { return StickerInfoOf(db, serial, reporter); },
                            [&db, reporter](const std::string& number, uint32_t serial) {
                              return StickerOwnerMessage(db, number, serial, reporter);
                            });
    if (dialog.exec() != QDialog::Accepted) return false;
  }

  PassportJobSetup job;
  PassportRunRequest& request = job.request;
  request.serials = values.serials.Serials();
  request.options.engineerName = values.engineerName;
  request.options.engineerDate = values.engineerDate;
  request.options.duplicate = values.duplicate;
  request.options.noNextDate = values.noNextDate;
  request.passportPdf = values.passportPdf;
  request.protocolPdf = values.protocolPdf;
  request.stickers = values.stickers;

  job.pdf = PdfConversion::FindConverters(ctx_.ProgramDir());
  job.parameters = parameters_;
  job.resultsPath = db.File().Path();
  PassportRunEnvironment& env = job.env;
  SetPassportRunContext(env, ctx_, exporter_);
  env.metrologist = metrologist_;
  // Sticker numbers given now are changes of stored records by the
  // session's verifier.
  if (const auto* main = qobject_cast<const MainWindow*>(window_))
    env.historyAuthor = main->Verifier();
  ReportParameterProblems(reporter);

  // The run's dialogs come before its job, here: the printer, then the
  // metrologist of the registry export. A list without any stored device
  // asks neither; the job says so.
  const bool anyFound =
      std::any_of(request.serials.begin(), request.serials.end(),
                  [&](uint32_t serial) { return StickerInfoOf(db, serial, reporter).found; });
  if (anyFound) {
    if (ChoosePrinter()) job.printer = printer_;
    if (!exporter_.empty() && env.metrologist.empty()) {
      ArrowWhileOpen arrow;
      std::string chosen;
      MetrologistDialog dialog(parameters_.metrologists, chosen, window_);
      if (dialog.exec() == QDialog::Accepted) env.metrologist = chosen;
    }
  }

  const int devices = static_cast<int>(request.serials.size());
  if (!runs_.StartPassportRun(std::move(job))) {
    if (reporter)
      reporter->Ask(Question{kPassportRunGoingMessage, kCaptionInformation, mb::kExclamation, {}});
    return false;
  }
  Started(reporter, window_, devices);
  return true;
}

void PassportPrintingCommand::Started(IUserInterface* reporter, QWidget* over, int devices) {
  running_ = true;
  reporter_ = reporter;
  // The window stays usable meanwhile; the progress window stops the run.
  progress_ = new QProgressDialog(QString::fromUtf8(kPassportStartingText),
                                  QString::fromUtf8(kPassportStopButton), 0, devices, over);
  progress_->setObjectName("PassportProgressDialog");
  progress_->setWindowTitle(QString::fromUtf8(kPassportProgressTitle));
  progress_->setWindowModality(Qt::NonModal);
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  progress_->setMinimumDuration(0);
  progress_->setValue(0);
  QObject::connect(progress_, &QProgressDialog::canceled, progress_, [this] {
    runs_.StopPassportRun();
    if (progress_) {
      progress_->setLabelText(QString::fromUtf8(kPassportStoppingText));
      // Still shown until the run has ended.
      progress_->show();
    }
  });
  progress_->show();
}

void PassportPrintingCommand::ShowProgress(const PassportProgress& p) {
  if (!progress_) return;
  if (p.devices > 0) progress_->setMaximum(p.devices);
  if (p.device > 0) progress_->setValue(p.device - 1);
  progress_->setLabelText(QString::fromStdString(PassportProgressText(p)));
}

void PassportPrintingCommand::CloseProgress() {
  if (!progress_) return;
  QProgressDialog* d = progress_;
  progress_ = nullptr;
  // Closing a progress window says "cancel": not any more.
  QObject::disconnect(d, &QProgressDialog::canceled, nullptr, nullptr);
  d->hide();
  d->deleteLater();
}

void PassportPrintingCommand::Finished(const PassportRunOutcome& outcome) {
  if (!running_) return;
  running_ = false;
  CloseProgress();
  IUserInterface* reporter = reporter_;
  reporter_ = nullptr;
  if (!outcome.metrologist.empty()) metrologist_ = outcome.metrologist;
  // Sticker numbers given in the run left history rows for the production
  // database: its worker sends them now (returns at once).
  if (ProductionLink* link = runs_.Production(); link && link->Enabled()) link->SendQueue(false);
  // Devices without results had their message already, and the records
  // the registry export left out were listed in its own box; the files that
  // were not made come in one box.
  std::vector<PassportRunFailure> failed;
  for (const PassportRunFailure& f : outcome.failures)
    if ((!f.file.empty() || f.what != std::string(kNoResultsFailure)) &&
        f.what != std::string(kArshinFailure))
      failed.push_back(f);
  if (!failed.empty() && reporter)
    reporter->Ask(
        Question{PassportRunFailuresMessage(failed), kCaptionError, mb::kExclamation, {}});
}

}  // namespace zr3
