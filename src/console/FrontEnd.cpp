#include "console/FrontEnd.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/FileHelpers.h"
#include "app/Identity.h"
#include "app/Settings.h"
#include "reports/Judgement.h"
#include "reports/Protocol.h"
#include "storage/ResultsDatabase.h"
#include "storage/ResultsImport.h"
#include "storage/ResultsQuery.h"
#include "storage/StorageReporter.h"
#include "verification/AcceptanceSheet.h"
#include "console/ConsoleObserver.h"
#include "console/FrontEndOptions.h"
#include "console/PassportsCommand.h"
#include "program/CompositionRoot.h"
#include "console/ConsoleInterrupt.h"
#include "verification/VerifySession.h"

namespace zr3 {

namespace fs = std::filesystem;

namespace {

// Database failures go where the device object would send them.
class ObserverReporter final : public IStorageReporter {
 public:
  explicit ObserverReporter(ConsoleObserver& o) : o_(o) {}
  void Log(const std::string& line) override { o_.OnLog(line + "\r\n"); }
  int Message(const std::string& text, const std::string& caption, unsigned style) override {
    return o_.OnMessageBox(text, caption, style);
  }

 private:
  ConsoleObserver& o_;
};

// The results file as the main window opens it at start-up (created from
// the template when missing).
bool OpenResults(ResultsDatabase& db, IStorageReporter& reporter) {
  db.SetDefaultEngineer(ReadSetting(settings::kDefaultEngineer));
  return db.OpenAtStartup(TheStartupContext().ResultsFolder(), &reporter);
}

bool NewestRecord(const ResultsQuery& query, ResultsRecord& record, ConsoleObserver& observer) {
  ObserverReporter reporter(observer);
  ResultsDatabase db;
  if (!OpenResults(db, reporter)) return false;
  std::vector<ResultsRecord> list;
  if (!db.ReadResults(query, list, &reporter) || list.empty()) {
    observer.OnMessageBox(kNoDeviceDataMessage, kCaptionInformation, mb::kInformation);
    return false;
  }
  record = list.front();
  return true;
}

int SheetCommand(const FrontEndOptions& o, ConsoleObserver& observer, std::ostream& out) {
  ResultsRecord record;
  const uint32_t serial = ParseSheetSerial(o.serial);
  if (!NewestRecord(ResultsQuery::LatestOfSerialByIndex(serial), record, observer))
    return kExitFailed;
  out << AcceptanceSheetText(BuildAcceptanceSheet(record));
  out.flush();
  return kExitOk;
}

int ProtocolCommand(const FrontEndOptions& o, ConsoleObserver& observer, std::ostream& out) {
  StartupContext& ctx = TheStartupContext();
  ResultsRecord record;
  const uint32_t serial = ParseSheetSerial(o.serial);
  if (!NewestRecord(ResultsQuery::LatestOfModeAndSerial(ctx.Mode(), serial), record, observer))
    return kExitFailed;
  ObserverReporter reporter(observer);
  ctx.LoadReportHeader(&reporter);
  const std::string page = BuildProtocolDocument({record}, ctx.Header().Equipment(),
                                                 ctx.Settings().useRostestHeader != 0);
  const fs::path path = o.out.empty() ? ctx.ReportPath() : fs::path(o.out);
  if (!gWriteTxtFile(path, page)) return kExitFailed;
  out << "serial: " << FormatSerialNumber(record.Serial()) << '\n';
  out << "verdict: " << JudgeRecords(record).Text() << '\n';
  out << "report: " << path.string() << '\n';
  out.flush();
  return kExitOk;
}

int ImportCommand(const FrontEndOptions& o, ConsoleObserver& observer) {
  std::error_code ec;
  if (!fs::is_regular_file(o.file, ec)) {
    observer.OnMessageBox("Файл " + o.file + " не найден!", kCaptionInformation,
                          mb::kInformation);
    return kExitFailed;
  }
  ObserverReporter reporter(observer);
  std::string dest;
  {
    ResultsDatabase db;
    if (!OpenResults(db, reporter)) return kExitFailed;
    dest = db.Path();
  }
  // The results file itself may be chosen too: the merge then adds nothing.
  const fs::path source = fs::absolute(o.file, ec);
  ResultsImportWorker worker;
  if (!worker.Start(dest, source.string(), observer, &reporter)) return kExitFailed;
  worker.Join();
  return worker.LastResult() ? kExitOk : kExitFailed;
}

// One verification run on the configured devices, or on the in-process
// simulators with --simulate. Ctrl+C presses "Стоп". The collaborators come
// from the composition root; the session waits for the run-finished
// notification.
int RunVerification(const FrontEndOptions& o, ConsoleObserver& observer, std::ostream& out) {
  StartupContext& ctx = TheStartupContext();
  std::string error;
  const std::unique_ptr<CompositionRoot> root =
      CompositionRoot::Make({o.simulate, o.scenario}, &error);
  if (!root) {
    observer.OnMessageBox(error, kCaptionInformation, mb::kInformation);
    return kExitFailed;
  }
  if (!root->Simulated() && ctx.StandPort() < 0) {
    observer.OnMessageBox("Не выбран СОМ-порт для подключения ПЛН5!", kCaptionInformation,
                          mb::kInformation);
    return kExitFailed;
  }
  {
    // The window creates the results file at start-up; a run only checks it.
    // A failed opening does not stop the run: its own check reports the
    // unreachable file and ends it, as after the window's start-up.
    ObserverReporter reporter(observer);
    ResultsDatabase db;
    OpenResults(db, reporter);
    // The protocol's equipment lines, as the window reads them at start-up.
    ctx.LoadReportHeader(&reporter);
  }

  VerifySession session;
  std::atomic<bool> done{false};
  ConsoleInterrupt::Install();
  std::thread stopper([&] {
    while (!done.load()) {
      if (ConsoleInterrupt::Requested()) {
        ConsoleInterrupt::Reset();
        session.RequestStop();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const VerifySessionResult r =
      session.Run(root->RunSettings(ctx), observer, root->MakeStationConfig());
  done = true;
  stopper.join();

  if (!r.serialText.empty()) out << "serial: " << r.serialText << '\n';
  if (r.stored) {
    out << "verdict: " << r.verdict << '\n';
    out << "report: " << r.reportPath.string() << '\n';
  }
  out.flush();
  // A verdict whose record could not be written to the results file is no
  // stored verdict: the run completed, but the caller must not count on it.
  return r.savedToResults ? kExitOk : kExitFailed;
}

int VerifyFrontEnd(const FrontEndOptions& o, ConsoleObserver& observer, std::ostream& out) {
  StartupContext& ctx = TheStartupContext();
  if (ctx.Verifier().empty()) {
    observer.OnMessageBox("Не выбран поверитель!", kCaptionInformation, mb::kInformation);
    return kExitFailed;
  }
  observer.OnLog(ctx.Title() + "\r\n");
  // The window asks for the conditions before the first run; here the
  // stored ones (or their defaults) apply, and the log says which.
  const VerificationConditions& c = ctx.Conditions();
  observer.OnLog("Условия поверки: " + VerificationConditions::EditText(c.temperature) +
                 " гр.С, " + VerificationConditions::EditText(c.pressure) + " кПа, " +
                 VerificationConditions::EditText(c.humidity) + " %\r\n");
  return RunVerification(o, observer, out);
}

}  // namespace

StartupContext& TheStartupContext() {
  static StartupContext ctx;
  return ctx;
}

int RunFrontEnd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  FrontEndOptions o;
  std::string error;
  if (!ParseFrontEndArgs(args, o, &error)) {
    err << "zr3-vestora: " << error << "\n" << FrontEndUsage();
    return kExitUsage;
  }
  if (o.help) {
    out << FrontEndUsage();
    return kExitOk;
  }
  if (!o.headless) {
    err << "zr3-vestora: the window is not built yet; use --headless\n" << FrontEndUsage();
    return kExitUsage;
  }
  std::error_code ec;
  fs::path home;
  if (!o.home.empty()) {
    home = fs::absolute(o.home, ec);
    if (ec || !fs::is_directory(home, ec)) {
      err << "zr3-vestora: --home " << o.home << ": no such folder\n";
      return kExitUsage;
    }
  }

  ConsoleObserver observer(out, o.yes);
  if (!o.logFile.empty() && !observer.OpenLogFile(o.logFile, &error)) {
    err << "zr3-vestora: --log " << o.logFile << ": " << error << "\n";
    return kExitFailed;
  }
  SetAppMessageBoxHandler([&observer](const std::string& text, const std::string& caption,
                                      unsigned style) {
    return observer.OnMessageBox(text, caption, style);
  });

  TheStartupContext().Start({home, o.otk, o.verifier});

  int rc = kExitFailed;
  switch (o.command) {
    case FrontEndCommand::kVerify: rc = VerifyFrontEnd(o, observer, out); break;
    case FrontEndCommand::kImport: rc = ImportCommand(o, observer); break;
    case FrontEndCommand::kProtocol: rc = ProtocolCommand(o, observer, out); break;
    case FrontEndCommand::kSheet: rc = SheetCommand(o, observer, out); break;
    case FrontEndCommand::kPassports:
      rc = RunPassportsCommand(o.passports, TheStartupContext(), observer, out);
      break;
    case FrontEndCommand::kNone: break;
  }
  SetAppMessageBoxHandler({});
  return rc;
}

}  // namespace zr3
