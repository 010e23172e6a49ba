// The passports command's run: the document drawing (Qt) and the printer.
// Apart from the command's grammar, so that a program without the drawing
// libraries links the console front end without them.
#include "console/PassportsCommand.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QGuiApplication>
#include <QPageLayout>
#include <QPrinter>

#include "app/ChildProcess.h"
#include "app/Clock.h"
#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "export/ArshinExport.h"
#include "printing/PassportFonts.h"
#include "reports/PdfConversion.h"
#include "storage/ResultsStore.h"
#include "verification/PassportRun.h"
#include "verification/PassportWorker.h"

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

// The console waits for the job's end on its own thread; everything else
// goes on to the front end's user interface.
class UntilFinished final : public ForwardingUserInterface {
 public:
  using ForwardingUserInterface::ForwardingUserInterface;
  void OnPassportRunFinished(const PassportRunOutcome& outcome) override {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = outcome;
    done_ = true;
    cv_.notify_all();
  }
  PassportRunOutcome Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
    return outcome_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  PassportRunOutcome outcome_;
};

}  // namespace

int RunPassportsCommand(const PassportsCommandOptions& o, StartupContext& ctx, IUserInterface& ui,
                        std::ostream& out, std::ostream& err) {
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
  PassportJobSetup job;
  job.pdf = PdfConversion::FindConverters(programDir);
  std::vector<std::string> parameterProblems;
  job.parameters =
      LoadArshinParameters(programDir / kArshinFolder / kArshinParametersFile, &parameterProblems);
  for (const std::string& p : parameterProblems) ui.OnLog(p + "\r\n");

  PassportRunEnvironment& env = job.env;
  SetPassportRunContext(env, ctx, FindHelperProgram(programDir, kArshinExporterProgram));
  env.metrologist = o.metrologist;
  env.exportRequired = !o.metrologist.empty();

  if (o.print) {
    job.printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    job.printer->setPageOrientation(QPageLayout::Landscape);
  } else {
    env.drawWithoutPrinter = true;
  }
  job.request = std::move(request);
  // The job opens the file itself.
  job.resultsPath = db.File().Path();
  db.File().Close();

  UntilFinished waiting(ui);
  PassportRunOutcome outcome;
  {
    PassportWorker worker(waiting);
    worker.Start(std::move(job));
    outcome = waiting.Wait();
  }
  for (const PassportRunFile& f : outcome.files) out << f.kind << ": " << f.path.string() << '\n';
  out.flush();
  for (const PassportRunFailure& f : outcome.failures)
    err << "error: " << PassportRunFailureText(f) << '\n';
  err.flush();
  return outcome.Complete() ? 0 : kExitFailedPassports;
}

}  // namespace zr3
