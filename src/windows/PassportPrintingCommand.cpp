#include "windows/PassportPrintingCommand.h"

#include <QApplication>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>

#include "app/ChildProcess.h"
#include "app/Settings.h"
#include "export/ArshinExport.h"
#include "printing/PassportFonts.h"
#include "reports/PdfConversion.h"
#include "storage/ResultsDatabase.h"
#include "verification/PassportRun.h"
#include "verification/StartupContext.h"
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
  parameters_ = LoadArshinParameters(ctx_.ProgramDir() / kArshinFolder / kArshinParametersFile);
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

bool PassportPrintingCommand::Run(const std::vector<uint32_t>& serials, ResultsDatabase& db,
                                  IStorageReporter* reporter) {
  PassportListValues values;
  values.title = "Печать паспортов";
  values.serials.Assign(serials);
  values.forceDuplicate = true;
  {
    PassportListDialog dialog(values, AppProfile(), ctx_.Settings().useBarCodeScanner != 0,
                              window_);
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

  PdfConversion pdf = PdfConversion::FindConverters(ctx_.ProgramDir());
  PassportRunEnvironment env;
  SetPassportRunContext(env, ctx_, exporter_);
  env.db = &db;
  env.pdf = &pdf;
  env.arshinParameters = &parameters_;
  env.metrologist = metrologist_;
  env.chooseMetrologist = [this](const std::vector<std::string>& names, std::string& chosen) {
    ArrowWhileOpen arrow;
    MetrologistDialog dialog(names, chosen, window_);
    return dialog.exec() == QDialog::Accepted;
  };
  env.choosePrinter = [this] { return ChoosePrinter(); };
  env.reporter = reporter;

  PassportRunOutcome outcome;
  {
    WaitCursor wait;
    outcome = RunPassports(request, env);
  }
  if (!outcome.metrologist.empty()) metrologist_ = outcome.metrologist;
  // Devices without results had their message already; the files that were
  // not made come in one box.
  std::vector<PassportRunFailure> failed;
  for (const PassportRunFailure& f : outcome.failures)
    if (!f.file.empty() || f.what != std::string(kNoResultsFailure)) failed.push_back(f);
  if (!failed.empty() && reporter)
    reporter->Message(PassportRunFailuresMessage(failed), kCaptionError, mb::kExclamation);
  return outcome.ran;
}

}  // namespace zr3
