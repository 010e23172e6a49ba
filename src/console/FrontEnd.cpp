#include "console/FrontEnd.h"

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/ChildProcess.h"
#include "app/FileHelpers.h"
#include "app/Identity.h"
#include "app/Settings.h"
#include "app/UserInterface.h"
#include "console/ConsoleArgs.h"
#include "console/ConsoleInterrupt.h"
#include "console/ConsoleObserver.h"
#include "console/ConsolePrompt.h"
#include "console/ExitCodes.h"
#include "console/FrontEndOptions.h"
#include "console/HistoryCommand.h"
#include "console/ListCommand.h"
#include "console/PassportsCommand.h"
#include "console/RunReport.h"
#include "console/StationsRun.h"
#include "console/StatsCommand.h"
#include "console/VerifyOptions.h"
#include "program/CompositionRoot.h"
#include "reports/Judgement.h"
#include "reports/Protocol.h"
#include "storage/LegacyMdbReader.h"
#include "storage/ProductionQueue.h"
#include "storage/ResultsImport.h"
#include "storage/ResultsQuery.h"
#include "storage/ResultsStore.h"
#include "verification/AcceptanceSheet.h"
#include "verification/ProductionLink.h"
#include "verification/VerifySession.h"

namespace zr3 {

namespace fs = std::filesystem;

namespace {

// The results file as the main window opens it at start-up (created from
// the template when missing).
bool OpenResults(ResultsStore& db, IUserInterface& ui) {
  return TheStartupContext().OpenResults(db, &ui);
}

bool NewestRecord(const ResultsQuery& query, ResultsRecord& record, ConsoleObserver& observer) {
  ResultsStore db;
  if (!OpenResults(db, observer)) return false;
  std::vector<ResultsRecord> list;
  if (!db.ReadResults(query, list, &observer) || list.empty()) {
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
  {
    // console: the newest record, or the one of --date / --index.
    ResultsStore db;
    if (!OpenResults(db, observer)) return kExitFailed;
    ProtocolChoice choice;
    choice.mode = ctx.Mode();
    choice.serial = ParseSheetSerial(o.serial);
    int y = 0, m = 0, d = 0;
    if (ParseIsoDate(o.date, &y, &m, &d)) choice.day = SystemTime::Make(y, m, d);
    if (!o.index.empty()) choice.index = static_cast<int32_t>(std::stol(o.index));
    std::string why;
    if (!ChooseProtocolRecord(db, choice, record, &why, &observer)) {
      observer.OnMessageBox(why, kCaptionInformation, mb::kExclamation);
      return kExitFailed;
    }
  }
  ctx.LoadReportHeader(&observer);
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

int ListCommand(const FrontEndOptions& o, ConsoleObserver& observer, std::ostream& out) {
  ResultsStore db;
  if (!OpenResults(db, observer)) return kExitFailed;
  const ListFilter filter =
      ListFilterFromOptions(o.listSerial, o.from, o.to, o.limit, TheStartupContext().Mode());
  return RunListCommand(
      db, filter, o.tsv, out,
      [&](const std::string& text) {
        observer.OnMessageBox(text, kCaptionInformation, mb::kInformation);
      },
      &observer);
}

int StatsCommand(const FrontEndOptions& o, ConsoleObserver& observer, std::ostream& out) {
  ResultsStore db;
  if (!OpenResults(db, observer)) return kExitFailed;
  return RunStatsCommand(
      db, TheStartupContext().Mode(), o.from, o.to, o.statsFormat, out,
      [&](const std::string& text) {
        observer.OnMessageBox(text, kCaptionInformation, mb::kInformation);
      },
      &observer);
}

int HistoryCommand(const FrontEndOptions& o, ConsoleObserver& observer, std::ostream& out) {
  ResultsStore db;
  if (!OpenResults(db, observer)) return kExitFailed;
  return RunHistoryCommand(
      db, ParseSheetSerial(o.serial), out,
      [&](const std::string& text) {
        observer.OnMessageBox(text, kCaptionInformation, mb::kInformation);
      },
      &observer);
}

int ImportCommand(const FrontEndOptions& o, ConsoleObserver& observer, std::ostream& out) {
  std::error_code ec;
  if (!fs::is_regular_file(o.file, ec)) {
    observer.OnMessageBox("Файл " + o.file + " не найден!", kCaptionInformation, mb::kInformation);
    return kExitFailed;
  }
  std::string dest;
  {
    ResultsStore db;
    if (!OpenResults(db, observer)) return kExitFailed;
    dest = db.File().Path();
  }
  // The results file itself may be chosen too: the merge then adds nothing.
  const fs::path source = fs::absolute(o.file, ec);
  ResultsImportWorker worker;
  worker.SetLegacyReaderProgram(
      FindHelperProgram(TheStartupContext().ProgramDir(), kLegacyMdbReaderProgram));
  if (!worker.Start(dest, source.string(), observer, &observer)) return kExitFailed;
  worker.Join();
  if (!worker.LastResult()) return kExitFailed;
  // console: what the import did, for scripts.
  out << "read: " << worker.Read() << "\nadded: " << worker.Added()
      << "\npresent: " << worker.Present() << '\n';
  out.flush();
  return kExitOk;
}

// The production database's queue sent now. Succeeds when nothing is left
// waiting; a record the server refuses stays queued (failed:).
int SyncCommand(ConsoleObserver& observer, std::ostream& out) {
  std::string path;
  {
    ResultsStore db;
    if (!OpenResults(db, observer)) return kExitFailed;
    path = db.File().Path();
  }
  const ProductionDbConnection& conn = TheApp().DbConnection();
  ProductionLink link(observer, conn, std::chrono::milliseconds(0));
  link.SetResultsPath(path);
  ProductionLink::SyncCounts counts;
  if (!link.Enabled()) {
    observer.OnMessageBox(
        "База данных производства не используется (DATA_BASE_ENABLE=0 в "
        "файле Parameters.txt)!",
        kCaptionInformation, mb::kInformation);
    counts.pending = ProductionQueue(path).Count();
  } else {
    counts = link.Sync();
  }
  out << "sent: " << counts.sent << "\nfailed: " << counts.failed << "\npending: " << counts.pending
      << '\n';
  out.flush();
  return link.Enabled() && counts.pending == 0 ? kExitOk : kExitFailed;
}

// One verification run on the configured devices, or on the in-process
// simulators with --simulate. Ctrl+C presses "Стоп". The collaborators come
// from the composition root; the session waits for the run-finished
// notification.
int RunVerification(const FrontEndOptions& o, ConsoleObserver& observer, ConsolePrompt& prompt,
                    std::ostream& out) {
  StartupContext& ctx = TheStartupContext();
  std::string error;
  const std::unique_ptr<CompositionRoot> root =
      CompositionRoot::Make({o.simulate, o.scenario}, &error);
  if (!root) {
    // A scenario the simulators do not know is a wrong command line.
    observer.Error(error);
    return kExitUsage;
  }
  if (!root->Simulated() && ctx.StandPort() < 0) {
    observer.Error("Не выбран СОМ-порт для подключения ПЛН5!");
    return kExitFailed;
  }
  {
    // The window creates the results file at start-up; a run only checks it.
    // A failed opening does not stop here: the run's own check reports it
    // and ends the run before any device is touched.
    ctx.OpenResultsAtStartup(&observer);
    // The protocol's equipment lines, as the window reads them at start-up.
    ctx.LoadReportHeader(&observer);
  }
  const VerificationSettings settings = root->RunSettings(ctx);

  VerifySession session;
  std::atomic<bool> done{false}, stopped{false};
  ConsoleInterrupt::Install();
  // console: a question waiting on the terminal ends with "no" after Ctrl+C;
  // messages of the run wait for Enter, as the window's box keeps it waiting.
  prompt.SetCancelled([&] { return stopped.load(); });
  prompt.SetWaitForEnter(true);
  std::thread stopper([&] {
    while (!done.load()) {
      if (ConsoleInterrupt::Requested()) {
        ConsoleInterrupt::Reset();
        stopped = true;
        session.RequestStop();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // The observer prints the out-of-range rows of every point and carries
  // the pass in its countdowns.
  const RunOutcome r = session.Run(settings, observer, root->MakeStationConfig());
  done = true;
  stopper.join();
  prompt.SetWaitForEnter(false);

  // A verdict whose record could not be written to the results file is no
  // stored verdict: the run completed, but the caller must not count on it.
  const RunOutcome summary = SummaryOfRun(r, observer.LastMessage());
  const FinalLines lines = RunFinalLines(summary);
  observer.PrintFinal(lines.out, false);
  observer.PrintFinal(lines.err, true);
  return RunExitCode(summary);
}

int VerifyFrontEnd(const FrontEndOptions& o, ConsoleObserver& observer, ConsolePrompt& prompt,
                   std::ostream& out, std::ostream& err) {
  StartupContext& ctx = TheStartupContext();
  observer.LogOnly(RunSeparator(ctx.Title()));
  // A scenario the simulators do not know is a wrong command line: said
  // before anything is asked or stored.
  std::string unknown;
  if (o.simulate && !CompositionRoot::ScenarioKnown(o.scenario, &unknown)) {
    observer.Error(unknown);
    return kExitUsage;
  }
  // console: a name of blanks is no verifier either.
  if (ctx.Verifier().find_first_not_of(" \t") == std::string::npos) {
    observer.Error("не выбран поверитель: укажите --verifier ИМЯ");
    return kExitFailed;
  }
  // console: conditions from the command line, refused as the dialog refuses them.
  std::string refusal;
  bool conditionsGiven = false;
  if (!ApplyConditionOptions(o, ctx.Conditions(), &refusal, &conditionsGiven)) {
    observer.Error(refusal);
    return exitcode::kUsage;
  }
  if (conditionsGiven) ctx.SaveConditions();
  // console: a verifier named on the command line is offered for the list.
  if (!o.verifier.empty()) {
    ResultsStore db;
    if (OpenResults(db, observer)) {
      OfferVerifierForList(db, ctx.Mode(), o.verifier,
                           [&](const std::string& text, const std::string& caption,
                               unsigned style) {
                             return observer.OnMessageBox(text, caption, style);
                           });
    }
  }
  observer.OnLog(ctx.Title() + "\r\n");
  // The window asks for the conditions before the first run; here the
  // stored ones (or their defaults) apply, and the log says which.
  const VerificationConditions& c = ctx.Conditions();
  observer.OnLog("Условия поверки: " + VerificationConditions::EditText(c.temperature) + " гр.С, " +
                 VerificationConditions::EditText(c.pressure) + " кПа, " +
                 VerificationConditions::EditText(c.humidity) + " %\r\n");
  if (!o.stations.empty() || o.allStations)
    return RunStationsVerification(o, observer, prompt, out, err);
  return RunVerification(o, observer, prompt, out);
}

}  // namespace

StartupContext& TheStartupContext() {
  static StartupContext ctx;
  return ctx;
}

namespace {
PassportsCommandFunction& PassportsRun() {
  static PassportsCommandFunction run = nullptr;
  return run;
}
}  // namespace

void SetPassportsCommand(PassportsCommandFunction run) { PassportsRun() = run; }

bool IsPassportsCommandLine(const std::vector<std::string>& args) {
  FrontEndOptions o;
  return ParseFrontEndArgs(args, o, nullptr) && !o.help && o.command == FrontEndCommand::kPassports;
}

int RunFrontEnd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  FrontEndOptions o;
  std::string error;
  if (!ParseFrontEndArgs(args, o, &error)) {
    err << "error: " << error << "\nСправка: zr3-vestora --help\n";
    return kExitUsage;
  }
  if (o.help) {
    out << FrontEndUsage();
    return kExitOk;
  }
  if (!o.headless) {
    err << "error: окна программы в этой сборке нет, задайте --headless\n"
           "Справка: zr3-vestora --help\n";
    return kExitUsage;
  }
  std::error_code ec;
  fs::path home;
  if (!o.home.empty()) {
    home = fs::absolute(o.home, ec);
    if (ec || !fs::is_directory(home, ec)) {
      err << "error: --home " << o.home << ": каталог не найден\n";
      return kExitUsage;
    }
  }

  ConsoleObserver observer(out, o.yes);
  // console: messages and questions on stderr, answered on the terminal.
  ConsolePrompt prompt(o.yes  ? AnswerPolicy::kYes
                       : o.no ? AnswerPolicy::kNo
                              : AnswerPolicy::kAsk,
                       STDIN_FILENO, err);
  observer.SetErrorStream(&err);
  observer.SetPrompt(&prompt);
  observer.SetLevel(static_cast<OutputLevel>(o.level));
  if (!o.logFile.empty() && !observer.OpenLogFile(o.logFile, &error)) {
    err << "error: --log " << o.logFile << ": " << error << "\n";
    return kExitFailed;
  }
  SetAppMessageBoxHandler(
      [&observer](const std::string& text, const std::string& caption, unsigned style) {
        return observer.OnMessageBox(text, caption, style);
      });

  // Without --home: the per-user data folder (never the build folder).
  // A simulated run is training always: its records go to the training file.
  const bool training = o.training || (o.command == FrontEndCommand::kVerify && o.simulate);
  if (!TheStartupContext().Start({home, o.otk, o.verifier, training}, &error)) {
    SetAppMessageBoxHandler({});
    err << "error: " << error << "\n";
    return kExitFailed;
  }

  // The commands' messages wait for their outcome: failures as "error:"
  // lines, notes of a command that succeeded as plain lines.
  observer.SetKeepNotes(o.command != FrontEndCommand::kVerify);
  int rc = kExitFailed;
  switch (o.command) {
    case FrontEndCommand::kVerify: rc = VerifyFrontEnd(o, observer, prompt, out, err); break;
    case FrontEndCommand::kImport: rc = ImportCommand(o, observer, out); break;
    case FrontEndCommand::kList: rc = ListCommand(o, observer, out); break;
    case FrontEndCommand::kStats: rc = StatsCommand(o, observer, out); break;
    case FrontEndCommand::kHistory: rc = HistoryCommand(o, observer, out); break;
    case FrontEndCommand::kProtocol: rc = ProtocolCommand(o, observer, out); break;
    case FrontEndCommand::kSheet: rc = SheetCommand(o, observer, out); break;
    case FrontEndCommand::kSync: rc = SyncCommand(observer, out); break;
    case FrontEndCommand::kPassports:
      if (PassportsRun()) {
        rc = PassportsRun()(o.passports, TheStartupContext(), observer, out, err);
      } else {
        err << "error: команды passports в этой сборке нет\n";
        rc = kExitUsage;
      }
      break;
    case FrontEndCommand::kExport:
      rc = RunExportCommand(o.exportRange, TheStartupContext(), observer, out, err);
      break;
    case FrontEndCommand::kNone: break;
  }
  for (const std::string& note : observer.TakeNotes()) {
    if (rc != kExitOk) {
      observer.Error(note);
    } else if (o.level != 0) {
      err << note << '\n';
    }
  }
  SetAppMessageBoxHandler({});
  return rc;
}

}  // namespace zr3
