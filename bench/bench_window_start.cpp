// Time from process start to the main window shown with the browser's first
// page ("about:blank") loaded, against a bare browser window on about:blank
// in the same program. Each figure is a fresh process: the parent notes the
// monotonic clock, spawns itself as a child, and the child prints the
// monotonic clock when its page has loaded.
// Then the longest stall of the window's event loop at start with a results
// file of a million records against an empty one.
//   bench_window_start [runs]     (QT_QPA_PLATFORM=offscreen unless a display is set)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <memory>

#include "program/CompositionRoot.h"
#include "storage/ResultsStore.h"
#include "verification/StartupContext.h"
#include "windows/MainWindow.h"
#include "windows/ReportViewer.h"
#include "windows/WindowProgram.h"

extern char** environ;

namespace {

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void Ready() {
  std::printf("ready %lld\n", static_cast<long long>(MonotonicNs()));
  std::fflush(stdout);
  std::_Exit(0);  // the figure ends here; tearing the engine down is not part of it
}

// The longest gap between two turns of the event loop from the window's
// construction until 3 s after start (the start-up steps run 1.5 s after
// start), printed as "stall <ms>".
void WatchStalls(QApplication& app) {
  auto* timer = new QTimer(&app);
  auto last = std::make_shared<int64_t>(MonotonicNs());
  auto worst = std::make_shared<int64_t>(0);
  const int64_t end = MonotonicNs() + 3000000000LL;
  QObject::connect(timer, &QTimer::timeout, [=] {
    const int64_t now = MonotonicNs();
    *worst = std::max(*worst, now - *last);
    *last = now;
    if (now >= end) {
      std::printf("stall %.1f\n", static_cast<double>(*worst) / 1e6);
      std::fflush(stdout);
      std::_Exit(0);
    }
  });
  timer->start(2);
}

int Child(int argc, char** argv, const std::string& mode, const std::string& home) {
  zr3::WindowProgram::PrepareEnvironment();
  QApplication app(argc, argv);
  const bool stalls = mode == "stalls";
  if (mode == "bare") {
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, [] { Ready(); });
    view.resize(900, 620);
    view.setUrl(QUrl("about:blank"));
    view.show();
    return app.exec();
  }
  zr3::StartupContext ctx;
  ctx.Start({home, false, {}});
  // The training mode, as --simulate makes it.
  const std::unique_ptr<zr3::CompositionRoot> root =
      zr3::CompositionRoot::Make({true, "", false}, nullptr);
  zr3::MainWindowOptions o;
  o.root = root.get();
  zr3::MainWindow w(ctx, o);
  if (stalls)
    WatchStalls(app);
  else
    QObject::connect(&w, &zr3::MainWindow::FirstPageLoaded, [] { Ready(); });
  w.show();
  return app.exec();
}

// A results file of `records` rows in `folder`: a hundred written through
// the accessor, the rest copied from them with other serials and dates.
bool FillResults(const std::filesystem::path& folder, int records) {
  zr3::ResultsStore db;
  if (!db.File().OpenAtStartup(folder, nullptr)) return false;
  for (uint32_t i = 0; i < 100; ++i) {
    zr3::ResultsRecord r;
    for (size_t k = 0; k < r.version.bytes.size(); ++k)
      r.version.bytes[k] = static_cast<uint8_t>(k * 7 + i);
    r.version.SetSerialNumber(1 + i);
    r.date = r.printDate = {2015, 1, 0, 1, 8, 0, 0, 0};
    r.verifier = "Иванов И.И.";
    if (!db.WriteResult(r, nullptr, false)) return false;
  }
  db.File().Close();
  zr3::SqliteDb raw;
  if (!raw.Open((folder / "PDB.sqlite").string(), false)) return false;
  const std::string copied =
      "Poveritel, VersionInfo, A1, A2, C1, C2, Kalibr, KalibrDataLength, KalibrCrc, "
      "Ext_Temperature, Ext_Pressure, Ext_Humidity, Manufacturer, Stateregister, Engineer, "
      "Produced, Periodical";
  return raw.Begin() &&
         raw.Execute(
             "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < "
             "?) INSERT INTO Results (Serial, Date, DatePrint, Mode, " +
                 copied + ") SELECT 1000000 + n.i, d, d, n.i % 10 = 9, " + copied +
                 " FROM (SELECT i, datetime('2015-01-01 08:00:00', '+' || (i * 300) || "
                 "' seconds') AS d FROM n) AS n JOIN Results AS t ON t.\"Index\" = 1 + "
                 "n.i % 100",
             {int64_t{records - 1}}) &&
         raw.Commit();
}

// The child's "stall <ms>" figure; negative on failure.
double MeasureStall(const char* self, const std::string& home);

// Milliseconds from spawn to the child's ready line; negative on failure.
double Measure(const char* self, const char* mode, const std::string& home) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args = {const_cast<char*>(self), const_cast<char*>("--child"),
                             const_cast<char*>(mode), const_cast<char*>(home.c_str()), nullptr};
  pid_t pid;
  const int64_t t0 = MonotonicNs();
  const int rc = posix_spawn(&pid, self, &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  long long ready = 0;
  double stall = 0;
  if (std::strcmp(mode, "stalls") == 0)
    return std::sscanf(text.c_str(), "stall %lf", &stall) == 1 ? stall : -1;
  if (std::sscanf(text.c_str(), "ready %lld", &ready) != 1) return -1;
  return static_cast<double>(ready - t0) / 1e6;
}

double MeasureStall(const char* self, const std::string& home) {
  return Measure(self, "stalls", home);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) return Child(argc, argv, argv[2], argv[3]);
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 7;
  char tmpl[] = "/tmp/zr3-bench-window-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string home = tmpl;
  // The first start of each kind warms the file cache; it is not counted.
  Measure("/proc/self/exe", "bare", home);
  Measure("/proc/self/exe", "window", home);
  std::printf("process start to first page loaded, %d runs each (ms)\n", runs);
  std::printf("%8s %8s %8s\n", "min", "median", "max");
  double medians[2] = {};
  int k = 0;
  for (const char* mode : {"bare", "window"}) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
      const double ms = Measure("/proc/self/exe", mode, home);
      if (ms >= 0) t.push_back(ms);
    }
    if (t.empty()) {
      std::printf("%s: no start succeeded\n", mode);
      return 1;
    }
    std::sort(t.begin(), t.end());
    medians[k++] = t[t.size() / 2];
    std::printf("%8.1f %8.1f %8.1f  %s\n", t.front(), t[t.size() / 2], t.back(),
                std::strcmp(mode, "bare") == 0 ? "bare QWebEngineView on about:blank"
                                               : "the main window \"ЗР3 Поверка\" (training mode)");
  }
  std::printf("the program adds %.1f ms (median) to the bare browser window\n",
              medians[1] - medians[0]);
  // The longest stall of the window's event loop in its first 3 s, with a
  // results file of a million records (written by another program: the
  // start-up checks it whole) against an empty one.
  {
    const std::string bigHome = home + "/big";
    std::filesystem::create_directories(bigHome);
    constexpr int kBigRecords = 1000000;
    if (!FillResults(bigHome, kBigRecords)) {
      std::printf("could not build the file of %d records\n", kBigRecords);
    } else {
      const double small = MeasureStall("/proc/self/exe", home);
      const double big = MeasureStall("/proc/self/exe", bigHome);
      std::printf(
          "longest event-loop stall in the first 3 s: %.1f ms with %d records, %.1f ms "
          "with an empty results file (goal: at most 50 ms with the big file)\n",
          big, kBigRecords, small);
    }
  }
  std::filesystem::remove_all(home);
  return 0;
}
