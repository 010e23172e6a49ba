// Several stations of one workstation at once on the real clock, each a
// simulated calculator and stand of the composition root (in-process), all
// storing into one results file. For each set size it prints every run's
// wall time against the waits it announced (as slept, in 500 ms steps), the
// set's total wall time against a run of one station alone (measured first,
// in the same process), the CPU time per station-run and the verifications
// per hour of the workstation.
//
//   bench_stations [--stations 4,8] [--no-reference]
// The training calculator's run takes a minute and a half or more on the
// real clock: the default (one station alone, then 4, then 8) takes about
// five minutes; --stations chooses the set sizes, --no-reference leaves out
// the station alone.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../tests/realtime/RealTimeRun.h"
#include "program/CompositionRoot.h"
#include "storage/ResultsStore.h"
#include "verification/StationSet.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ScratchDir {
  fs::path path;
  ScratchDir() {
    std::string t = (fs::temp_directory_path() / "zr3-bench-stations-XXXXXX").string();
    if (mkdtemp(t.data())) path = t;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// An operator who says yes to everything, and the run's log as text.
class Operator final : public zr3::IUserInterface {
 public:
  void OnLog(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (char c : line)
      if (c != '\r') log_ += c;
  }
  void OnProgress(const std::string&) override {}
  void OnStatus(const std::string&) override {}
  void OnOperation(const std::string&) override {}
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  void OnRunFinished(const zr3::RunOutcome&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    end_ = Clock::now();
  }
  int Ask(const zr3::Question& q) override {
    return (q.style & 0x0F) == zr3::mb::kYesNo ? zr3::mb::kIdYes : zr3::mb::kIdOk;
  }
  std::string Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  Clock::time_point End() {
    std::lock_guard<std::mutex> lock(mutex_);
    return end_;
  }

 private:
  std::mutex mutex_;
  std::string log_;
  Clock::time_point end_{};
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct SetFigures {
  bool ok = false;
  double wall = 0;        // first start to last end
  double cpuPerRun = 0;   // s of CPU per station-run
  double worstRatio = 0;  // the largest wall / waits of a run
};

// `reference`: the station alone's figures (none for the reference itself).
SetFigures RunSet(int stations, const SetFigures* reference) {
  SetFigures f;
  ScratchDir dir;
  zr3::ProgramChoice choice;
  choice.simulate = true;
  choice.virtualClock = false;
  choice.stations = stations;
  std::string error;
  auto root = zr3::CompositionRoot::Make(choice, &error);
  if (!root || dir.path.empty()) {
    std::printf("  %d stations: %s\n", stations, root ? "no scratch folder" : error.c_str());
    return f;
  }
  const fs::path results = dir.path / "PDB.sqlite";
  if (!zr3::ResultsFile::CreateFromTemplate(results, error)) {
    std::printf("  %d stations: %s\n", stations, error.c_str());
    return f;
  }
  std::vector<std::unique_ptr<Operator>> operators;
  std::vector<zr3::StationSpec> specs;
  for (int n = 1; n <= stations; ++n) {
    operators.push_back(std::make_unique<Operator>());
    zr3::StationSpec s;
    s.name = zr3::StationName(n);
    s.ui = operators.back().get();
    if (!root->MakeStationConfigFor(n, &s.config, &error)) {
      std::printf("  %s\n", error.c_str());
      return f;
    }
    specs.push_back(std::move(s));
  }
  zr3::StationSet set(std::move(specs));
  const double cpu0 = CpuSeconds();
  const Clock::time_point start = Clock::now();
  set.StartAll([&](size_t i) {
    zr3::VerificationSettings s;
    s.verifier = "Иванов И.И.";
    s.extTemperature = 22.5f;
    s.extPressure = 100.5f;
    s.extHumidity = 55.0f;
    s.resultsPath = results;
    s.reportPath = dir.path / ("Report_" + std::to_string(i + 1) + ".htm");
    s.standPort = root->StandPort();
    s.checkKalibrEnable = 0;
    return s;
  });
  set.WaitAll();
  const Clock::time_point end = Clock::now();
  f.wall = std::chrono::duration<double>(end - start).count();
  f.cpuPerRun = (CpuSeconds() - cpu0) / stations;

  std::printf("%d station%s at once\n", stations, stations == 1 ? "" : "s");
  f.ok = true;
  int stored = 0, passed = 0;
  for (int i = 0; i < stations; ++i) {
    const zr3::StationSet::Result r = set.ResultOf(static_cast<size_t>(i));
    const auto waits = zr3::realtime::AnnouncedWaits(operators[static_cast<size_t>(i)]->Log());
    const double wall =
        std::chrono::duration<double>(operators[static_cast<size_t>(i)]->End() - start).count();
    const double ratio = waits.sleptSeconds > 0 ? wall / waits.sleptSeconds : 0;
    f.worstRatio = std::max(f.worstRatio, ratio);
    stored += r.outcome.stored;
    passed += r.outcome.stored && r.outcome.verdict == "ГОДЕН";
    if (!r.outcome.stored) f.ok = false;
    std::printf("  %-10s %-10s %-9s wall %8.3f s, waits %8.3f s (%d), wall/waits %.4f\n",
                set.Name(static_cast<size_t>(i)).c_str(), r.outcome.serialText.c_str(),
                r.outcome.stored ? r.outcome.verdict.c_str() : "не сохранено", wall,
                waits.sleptSeconds, waits.count, ratio);
  }
  std::printf("  stored %d of %d (ГОДЕН %d)\n", stored, stations, passed);
  if (reference) {
    std::printf("  worst wall/waits     %.4f  (goal: at most 1.02; one station alone: %.4f)\n",
                f.worstRatio, reference->worstRatio);
    std::printf("  total wall           %8.3f s  (one station alone: %8.3f s, ratio %.4f)\n",
                f.wall, reference->wall, f.wall / reference->wall);
    std::printf("  CPU per station-run  %8.3f s  (one station alone: %.3f s)\n", f.cpuPerRun,
                reference->cpuPerRun);
    std::printf("  verifications/hour   %8.1f  (one station alone: %.1f)\n",
                stations * 3600.0 / f.wall, 3600.0 / reference->wall);
  } else {
    std::printf("  wall/waits           %.4f  (goal: at most 1.02)\n", f.worstRatio);
    std::printf("  total wall           %8.3f s\n", f.wall);
    std::printf("  CPU per run          %8.3f s\n", f.cpuPerRun);
    std::printf("  verifications/hour   %8.1f\n", stations * 3600.0 / f.wall);
  }
  return f;
}

bool ParseSizes(const std::string& text, std::vector<int>* sizes) {
  size_t from = 0;
  while (from <= text.size()) {
    const size_t comma = text.find(',', from);
    const int n = std::atoi(text.substr(from, comma - from).c_str());
    if (n < 1 || n > 64) return false;
    sizes->push_back(n);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return !sizes->empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {4, 8};
  bool reference = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--stations" && i + 1 < argc) {
      sizes.clear();
      if (!ParseSizes(argv[++i], &sizes)) return 2;
    } else if (a == "--no-reference") {
      reference = false;
    } else {
      std::fprintf(stderr, "usage: bench_stations [--stations 4,8] [--no-reference]\n");
      return 2;
    }
  }
  std::printf("several stations on the real clock, in-process simulated pairs, one results file\n");
  // Figures as they come, also into a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  SetFigures alone;
  bool ok = true;
  if (reference) {
    alone = RunSet(1, nullptr);
    ok = alone.ok;
  }
  for (int n : sizes) ok = RunSet(n, reference && alone.ok ? &alone : nullptr).ok && ok;
  return ok ? 0 : 1;
}
