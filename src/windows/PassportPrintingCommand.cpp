#include "windows/PassportPrintingCommand.h"

#include <algorithm>

#include <QApplication>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>

#include "app/CHeatMeterVestoraApp.h"
#include "app/ChildProcess.h"
#include "app/Settings.h"
#include "export/ArshinExport.h"
#include "printing/PassportFonts.h"
#include "reports/PdfConversion.h"
#include "storage/ResultsStore.h"
#include "verification/PassportRun.h"
#include "verification/StartupContext.h"
#include "windows/MainWindow.h"
#include "windows/PassportListDialog.h"
#include "windows/VerifierListDialog.h"

namespace zr3 {

namespace {

// The wait cursor of the run gives way to the arrow while one of its dialogs
// is open.
class ArrowWhileOpen {
 public:
  ArrowWhileOpen() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
  ~ArrowWhileOpen() { QApplication::restoreOverrideCursor(); }
};

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

PassportPrintingCommand::PassportPrintingCommand(QWidget* window, const StartupContext& ctx)
    : window_(window), ctx_(ctx) {
  InstallPassportFontSubstitution();
  exporter_ = FindHelperProgram(ctx_.ProgramDir(), kArshinExporterProgram);
  parameters_ = LoadArshinParameters(ctx_.ProgramDir() / kArshinFolder / kArshinParametersFile,
                                     &parameterProblems_);
}

PassportPrintingCommand::~PassportPrintingCommand() = default;

QPrinter* PassportPrintingCommand::ChoosePrinter() {
  if (!printer_) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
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
  ReportParameterProblems(reporter);
  if (!ChooseMetrologist(over)) return;
  ArshinExportSetup setup;
  setup.exportFolder = DocumentFolder(ctx_.ProgramDir() / kArshinFolder);  // ARSHIN/УЧЕБНЫЙ in training
  setup.exporter = exporter_;
  WaitCursor wait;
  ExportStoredToArshin(db, records, parameters_, false, metrologist_, setup, *reporter);
}

bool PassportPrintingCommand::Run(const std::vector<uint32_t>& serials, ResultsStore& db,
                                  IUserInterface* reporter) {
  PassportListValues values;
  values.title = "Печать паспортов";
  values.serials.Assign(serials);
  values.forceDuplicate = true;
  {
    PassportListDialog dialog(values, AppProfile(), ctx_.Settings().useBarCodeScanner != 0,
                              window_);
    dialog.SetStickerLookup(
        [&db, reporter](uint32_t serial) { return StickerInfoOf(db, serial, reporter); },
        [&db, reporter](const std::string& number, uint32_t serial) {
          return StickerOwnerMessage(db, number, serial, reporter);
        });
    if (dialog.exec() != QDialog::Accepted) return false;
  }

  PassportRunRequest request;
  request.serials = values.serials.Serials();
  request.options.engineerName = values.engineerName;
  request.options.engineerDate = values.engineerDate;
  request.options.duplicate = values.duplicate;
  request.options.noNextDate = values.noNextDate;
  request.passportPdf = values.passportPdf;
  request.protocolPdf = values.protocolPdf;
  request.stickers = values.stickers;

  PdfConversion pdf = PdfConversion::FindConverters(ctx_.ProgramDir());
  PassportRunEnvironment env;
  SetPassportRunContext(env, ctx_, exporter_);
  env.db = &db;
  env.pdf = &pdf;
  env.arshinParameters = &parameters_;
  env.metrologist = metrologist_;
  // Sticker numbers given now are changes of stored records by the
  // session's verifier.
  if (const auto* main = qobject_cast<const MainWindow*>(window_)) env.historyAuthor = main->Verifier();
  env.chooseMetrologist = [this](const std::vector<std::string>& names, std::string& chosen) {
    ArrowWhileOpen arrow;
    MetrologistDialog dialog(names, chosen, window_);
    return dialog.exec() == QDialog::Accepted;
  };
  env.choosePrinter = [this] { return ChoosePrinter(); };
  env.reporter = reporter;
  ReportParameterProblems(reporter);

  PassportRunOutcome outcome;
  {
    WaitCursor wait;
    outcome = RunPassports(request, env);
  }
  if (!outcome.metrologist.empty()) metrologist_ = outcome.metrologist;
  // Devices without results had their message already, and the records
  // the registry export left out were listed in its own box; the files that
  // were not made come in one box.
  std::vector<PassportRunFailure> failed;
  for (const PassportRunFailure& f : outcome.failures)
    if ((!f.file.empty() || f.what != std::string(kNoResultsFailure)) &&
        f.what != std::string(kArshinFailure))
      failed.push_back(f);
  if (!failed.empty() && reporter)
    reporter->Ask(Question{PassportRunFailuresMessage(failed), kCaptionError, mb::kExclamation, {}});
  return outcome.ran;
}

}  // namespace zr3
