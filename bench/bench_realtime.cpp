// A whole verification on the real clock: zr3-vestora against zr3-sim, both
// started as processes. Prints the wall time of the run, the waits the run
// itself announced (as slept, in 500 ms steps) and the time beyond them: the
// cost of the exchanges with the calculator and the stand.
//
//   bench_realtime [--with-currents] [--build DIR]
// --with-currents adds a model 3 run (two current points more).
// DIR is the build folder holding zr3-vestora and sim/zr3-sim (default: the
// parent of this program's folder).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/realtime/RealTimeRun.h"

namespace {

namespace fs = std::filesystem;
using zr3::realtime::RunResult;
using zr3::realtime::RunSpec;

// A fresh folder under the temp folder, removed afterwards.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    std::string t = (fs::temp_directory_path() / "zr3-bench-realtime-XXXXXX").string();
    if (mkdtemp(t.data())) path = t;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

bool RunOne(const fs::path& build, int model, const char* what) {
  RunSpec spec;
  spec.vestora = build / "zr3-vestora";
  spec.sim = build / "sim" / "zr3-sim";
  spec.model = model;
  ScratchDir dir;
  if (dir.path.empty()) {
    std::printf("%s: cannot make a scratch folder\n", what);
    return false;
  }
  const RunResult r = zr3::realtime::RunVerification(dir.path, spec);
  if (!r.failure.empty()) {
    std::printf("%s: %s\n", what, r.failure.c_str());
    return false;
  }
  const auto waits = zr3::realtime::AnnouncedWaits(r.out);
  const double over = r.wallSeconds - waits.sleptSeconds;
  std::printf("%s (model %d)\n", what, model);
  std::printf("  exit code            %d%s, verdict: %s\n", r.exitCode,
              r.timedOut ? " (killed at the time limit)" : "",
              zr3::realtime::Field(r.out, "verdict").c_str());
  std::printf("  wall time            %8.3f s\n", r.wallSeconds);
  std::printf("  mandated waits       %8.3f s as slept (%d waits, %.3f s nominal)\n",
              waits.sleptSeconds, waits.count, waits.nominalSeconds);
  if (waits.sleptSeconds > 0) {
    std::printf("  beyond the waits     %8.3f s (%+.1f %%)\n", over,
                100.0 * over / waits.sleptSeconds);
  }
  return r.exitCode == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool withCurrents = false;
  std::error_code ec;
  fs::path build = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--with-currents") {
      withCurrents = true;
    } else if (a == "--build" && i + 1 < argc) {
      build = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_realtime [--with-currents] [--build DIR]\n");
      return 2;
    }
  }
  std::printf("real-time verification, zr3-vestora against zr3-sim (processes), build %s\n",
              build.c_str());
  bool ok = RunOne(build, 0, "full platform, no current points");
  if (withCurrents) ok = RunOne(build, 3, "full platform, two current points") && ok;
  return ok ? 0 : 1;
}
