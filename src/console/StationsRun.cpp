#include "console/StationsRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <streambuf>
#include <thread>

#include "console/ConsoleInterrupt.h"
#include "console/ExitCodes.h"
#include "console/FrontEnd.h"
#include "console/RunReport.h"
#include "program/CompositionRoot.h"
#include "storage/ResultsStore.h"
#include "verification/StationSet.h"

namespace zr3 {

namespace {

// A stream of one station: every whole line goes to the shared stream with
// the station's prefix, under a lock the stations share, so that lines of
// several stations never mix within a line.
class PrefixedLines final : public std::streambuf {
 public:
  PrefixedLines(std::ostream& target, std::mutex& lock, std::string prefix)
      : target_(target), lock_(lock), prefix_(std::move(prefix)) {}
  ~PrefixedLines() override {
    if (!line_.empty()) Emit();
  }

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    line_ += static_cast<char>(c);
    if (c == '\n') Emit();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
    return n;
  }

 private:
  void Emit() {
    std::lock_guard<std::mutex> lock(lock_);
    // A question's caption names its station already.
    if (line_.compare(0, prefix_.size(), prefix_) != 0) target_ << prefix_;
    target_ << line_;
    if (line_.back() != '\n') target_ << '\n';
    target_.flush();
    line_.clear();
  }
  std::ostream& target_;
  std::mutex& lock_;
  std::string prefix_;
  std::string line_;
};

// What one station reports to: its prefixed streams and its observer (which
// also prints the run's out-of-range tables and carries its pass).
struct StationView {
  StationView(const std::string& name, std::ostream& out, std::ostream& err, std::mutex& outLock,
              std::mutex& errLock, bool yes)
      : outBuf(out, outLock, name + ": "),
        errBuf(err, errLock, name + ": "),
        outStream(&outBuf),
        errStream(&errBuf),
        observer(outStream, yes) {}

  PrefixedLines outBuf, errBuf;
  std::ostream outStream, errStream;
  ConsoleObserver observer;
};

}  // namespace

int RunStationsVerification(const FrontEndOptions& o, ConsoleObserver& observer,
                            ConsolePrompt& prompt, std::ostream& out, std::ostream& err) {
  StartupContext& ctx = TheStartupContext();
  ProgramChoice choice{o.simulate, o.scenario};
  if (o.simulate && !o.stations.empty())
    choice.stations = *std::max_element(o.stations.begin(), o.stations.end());
  std::string error;
  const std::unique_ptr<CompositionRoot> root = CompositionRoot::Make(choice, &error);
  if (!root) {
    observer.Error(error);
    return exitcode::kUsage;
  }
  std::vector<int> numbers = o.stations;
  if (o.allStations) numbers = root->StationNumbers();

  // Every station named must be there before any of them starts.
  std::mutex outLock, errLock, askLock;
  std::vector<std::unique_ptr<StationView>> views;
  std::vector<StationSpec> specs;
  std::vector<std::string> names;
  for (int n : numbers) {
    const std::string name = root->NameOfStation(n);
    names.push_back(name);
    auto view = std::make_unique<StationView>(name, out, err, outLock, errLock, o.yes);
    StationSpec spec;
    spec.name = name;
    if (!root->MakeStationConfigFor(n, &spec.config, &error)) {
      observer.Error(error);
      return exitcode::kFailed;
    }
    ConsoleObserver& so = view->observer;
    so.SetErrorStream(&view->errStream);
    so.SetPrompt(&prompt);
    so.SetAskLock(&askLock);
    so.SetLevel(static_cast<OutputLevel>(o.level));
    so.SetLogPrefix(name + ": ");
    if (!o.logFile.empty() && !so.OpenLogFile(o.logFile, &error)) {
      observer.Error("--log " + o.logFile + ": " + error);
      return exitcode::kFailed;
    }
    spec.ui = &so;
    specs.push_back(std::move(spec));
    views.push_back(std::move(view));
  }
  // Stations that cannot run together: none starts (the settings are to be
  // put right first).
  {
    const std::vector<std::string> conflicts = root->ConflictsAmong(numbers, nullptr);
    for (const std::string& text : conflicts) observer.Error(text);
    if (!conflicts.empty()) return exitcode::kFailed;
  }
  // The window's port choice is station 1's, for a station without a port of its own.
  const bool needsChosenPort = std::any_of(specs.begin(), specs.end(), [](const StationSpec& s) {
    return s.config.identity.standPort <= 0;
  });
  if (!root->Simulated() && needsChosenPort && ctx.StandPort() < 0) {
    observer.Error("Не выбран СОМ-порт для подключения ПЛН5!");
    return exitcode::kFailed;
  }
  {
    // As for one station: the results file opened and the report header read.
    ctx.OpenResultsAtStartup(&observer);
    ctx.LoadReportHeader(&observer);
  }
  std::vector<VerificationSettings> settings;
  for (int n : numbers) settings.push_back(root->RunSettingsFor(n, ctx));

  std::vector<RunOutcome> summaries;
  {
    StationSet set(std::move(specs));
    set.ConnectProductionDatabases(ctx.ResultsPath());
    std::atomic<bool> done{false}, stopped{false};
    ConsoleInterrupt::Install();
    prompt.SetCancelled([&] { return stopped.load(); });
    prompt.SetWaitForEnter(true);
    // Ctrl+C presses "Стоп" on every station.
    std::thread stopper([&] {
      while (!done.load()) {
        if (ConsoleInterrupt::Requested()) {
          ConsoleInterrupt::Reset();
          stopped = true;
          set.StopAll();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    set.StartAll([&](size_t i) { return settings[i]; });
    set.WaitAll();
    done = true;
    stopper.join();
    prompt.SetWaitForEnter(false);

    for (size_t i = 0; i < set.Size(); ++i) {
      const StationSet::Result r = set.ResultOf(i);
      ConsoleObserver& so = views[i]->observer;
      RunOutcome s = SummaryOfRun(r.outcome, so.LastMessage());
      if (!r.finished) {
        s.completed = s.stored = false;
        if (s.lastError.empty()) s.lastError = "поверка не была начата";
      }
      const FinalLines lines = RunFinalLines(s);
      so.PrintFinal(lines.out, false);
      so.PrintFinal(lines.err, true);
      summaries.push_back(s);
    }
  }
  for (size_t i = 0; i < summaries.size(); ++i) {
    observer.PrintFinal({StationSummaryLine(names[i], summaries[i])}, false);
  }
  return StationsExitCode(summaries);
}

}  // namespace zr3
