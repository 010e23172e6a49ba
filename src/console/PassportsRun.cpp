// The passports command's run: the document drawing (Qt) and the printer.
// Apart from the command's grammar, so that a program without the drawing
// libraries links the console front end without them.
#include "console/PassportsCommand.h"

#include <algorithm>
#include <memory>

#include <QGuiApplication>
#include <QPageLayout>
#include <QPrinter>

#include "app/ChildProcess.h"
#include "app/Cp1251.h"
#include "app/Clock.h"
#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "export/ArshinExport.h"
#include "printing/PassportFonts.h"
#include "verification/PassportRun.h"
#include "reports/PdfConversion.h"
#include "storage/ResultsStore.h"

namespace zr3 {

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailedPassports = 1;

// Drawing text needs the GUI application object; a console run makes one
// for the command, off screen when there is no display.
std::unique_ptr<QGuiApplication> EnsureGuiApplication() {
  if (QCoreApplication::instance()) return nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "zr3-vestora";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

// The stored date of the passport list when it is a date, else today.
SystemTime StoredEngineerDate() {
  const int day = ReadSetting(settings::kEngineerDay);
  const int month = ReadSetting(settings::kEngineerMonth);
  const int year = ReadSetting(settings::kEngineerYear);
  if (day >= 1 && day <= 31 && month >= 1 && month <= 12 && year > 0)
    return SystemTime::Make(year, month, day);
  const SystemTime now = Clock().LocalNow();
  return SystemTime::Make(now.year, now.month, now.day);
}

}  // namespace

int RunPassportsCommand(const PassportsCommandOptions& o, StartupContext& ctx,
                        IUserInterface& ui, std::ostream& out, std::ostream& err) {
  const std::unique_ptr<QGuiApplication> app = EnsureGuiApplication();
  InstallPassportFontSubstitution();

  ResultsStore db;
  db.File().SetDefaultEngineer(ReadSetting(settings::kDefaultEngineer));
  if (!db.File().OpenAtStartup(ctx.ResultsFolder(), &ui)) return kExitFailedPassports;
  // The protocols' equipment lines, as the window reads them at start-up.
  ctx.LoadReportHeader(&ui);

  PassportRunRequest request;
  request.serials = o.serials;
  request.options.engineerName = o.engineer.value_or(ReadSetting(settings::kEngineerFamily));
  request.options.engineerDate = o.date.value_or(StoredEngineerDate());
  request.options.duplicate = o.duplicate;
  request.options.noNextDate = o.noNextDate;
  request.passportPdf = o.passportPdf;
  request.protocolPdf = o.protocolPdf;
  request.stickers = o.stickers;
  request.firstSticker = o.firstSticker;

  const fs::path programDir = ctx.ProgramDir();
  PdfConversion pdf = PdfConversion::FindConverters(programDir);
  std::vector<std::string> parameterProblems;
  const ArshinParameters parameters = LoadArshinParameters(
      programDir / kArshinFolder / kArshinParametersFile, &parameterProblems);
  for (const std::string& p : parameterProblems) ui.OnLog(p + "\r\n");

  PassportRunEnvironment env;
  SetPassportRunContext(env, ctx, FindHelperProgram(programDir, kArshinExporterProgram));
  env.db = &db;
  env.pdf = &pdf;
  env.arshinParameters = &parameters;
  env.metrologist = o.metrologist;
  env.exportRequired = !o.metrologist.empty();
  env.reporter = &ui;

  std::unique_ptr<QPrinter> printer;
  if (o.print) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageOrientation(QPageLayout::Landscape);
    env.choosePrinter = [&printer] { return printer.get(); };
  } else {
    env.drawWithoutPrinter = true;
  }

  const PassportRunOutcome outcome = RunPassports(request, env);
  for (const PassportRunFile& f : outcome.files) out << f.kind << ": " << f.path.string() << '\n';
  out.flush();
  for (const PassportRunFailure& f : outcome.failures) err << "error: " << PassportRunFailureText(f) << '\n';
  err.flush();
  return outcome.Complete() ? 0 : kExitFailedPassports;
}

}  // namespace zr3
