// Time from process start to the main window shown with the browser's first
// page ("about:blank") loaded, against a bare browser window on about:blank
// in the same program. Each figure is a fresh process: the parent notes the
// monotonic clock, spawns itself as a child, and the child prints the
// monotonic clock when its page has loaded.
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

#include "program/CompositionRoot.h"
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

int Child(int argc, char** argv, const std::string& mode, const std::string& home) {
  zr3::WindowProgram::PrepareEnvironment();
  QApplication app(argc, argv);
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
  const std::unique_ptr<zr3::CompositionRoot> root = zr3::CompositionRoot::Make({true, "", false}, nullptr);
  zr3::MainWindowOptions o;
  o.root = root.get();
  zr3::MainWindow w(ctx, o);
  QObject::connect(&w, &zr3::MainWindow::FirstPageLoaded, [] { Ready(); });
  w.show();
  return app.exec();
}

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
  if (std::sscanf(text.c_str(), "ready %lld", &ready) != 1) return -1;
  return (ready - t0) / 1e6;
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
  std::filesystem::remove_all(home);
  return 0;
}
