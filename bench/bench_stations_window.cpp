// The window's responsiveness while its stations run: the main window with
// a panel per station (in-process simulated pairs, training mode), "Начать
// все", every question answered "Да" as soon as it shows. Every 20 ms an
// event is posted to the window thread and the time until it is handled is
// kept; the worst and the 99th percentile during the runs are printed
// against the same figures of the idle window (2 s before the start, the
// reference of the same run) and the goal of 50 ms.
//
//   bench_stations_window [--stations 8] [--fast]
// On the real clock (the default) a run takes a minute and a half or more;
// --fast runs the stations on virtual clocks (the window's updates of a
// whole run in about a second: the harder load for the window thread).
// QT_QPA_PLATFORM=offscreen unless a display is set.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ProfileStore.h"
#include "app/Settings.h"
#include "program/CompositionRoot.h"
#include "verification/StartupContext.h"
#include "windows/MainWindow.h"
#include "windows/StartDialogs.h"
#include "windows/StationPanel.h"
#include "windows/StationsView.h"
#include "windows/WindowProgram.h"

namespace {

namespace fs = std::filesystem;

// The stored verifier and the stored conditions, without dialogs.
class NoDialogs final : public zr3::IStartDialogs {
 public:
  void ChooseVerifier(QWidget*, bool, VerifierDone done) override { done(true, "Иванов И.И."); }
  void EditConditions(QWidget*, zr3::VerificationConditions&, ConditionsDone done) override {
    done(true);
  }
};

// Receives the probes: each carries the moment it was posted.
class Probe final : public QObject {
 public:
  struct Event final : QEvent {
    explicit Event(qint64 at) : QEvent(kType), posted(at) {}
    qint64 posted;
  };
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 17);

  explicit Probe(QElapsedTimer& clock) : clock_(clock) {}
  bool event(QEvent* e) override {
    if (e->type() != kType) return QObject::event(e);
    const double ms =
        static_cast<double>(clock_.nsecsElapsed() - static_cast<Event*>(e)->posted) / 1e6;
    (recording ? busy : idle).push_back(ms);
    return true;
  }
  bool recording = false;
  std::vector<double> idle, busy;

 private:
  QElapsedTimer& clock_;
};

struct Figures {
  double worst = 0, p99 = 0, median = 0;
  size_t count = 0;
};

Figures Of(std::vector<double> v) {
  Figures f;
  f.count = v.size();
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  f.worst = v.back();
  f.median = v[v.size() / 2];
  f.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  return f;
}

void AnswerBoxes() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || !box->isVisible()) continue;
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "Да" || b->text() == "OK") {
        b->click();
        break;
      }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int stations = 8;
  bool fast = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stations") == 0 && i + 1 < argc) {
      stations = std::max(2, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--fast") == 0) {
      fast = true;
    } else {
      std::fprintf(stderr, "usage: bench_stations_window [--stations 8] [--fast]\n");
      return 2;
    }
  }
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  zr3::WindowProgram::PrepareEnvironment();
  QApplication app(argc, argv);

  char tmpl[] = "/tmp/zr3-bench-stations-window-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path home = tmpl;
  {
    zr3::CProfileStore store(home / "settings.ini");
    zr3::WriteSetting(store, zr3::settings::kComPln5, 1);
    zr3::WriteSetting(store, zr3::settings::kPoveritelFamily, std::string("Иванов И.И."));
  }
  int rc = 1;
  {
    zr3::StartupContext ctx;
    ctx.Start({home, false, {}, true});
    std::string error;
    zr3::ProgramChoice choice{true, "", fast, stations};
    const std::unique_ptr<zr3::CompositionRoot> root = zr3::CompositionRoot::Make(choice, &error);
    if (!root) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    zr3::MainWindowOptions o;
    o.root = root.get();
    o.probePorts = false;
    o.startupDelayMs = 0;
    auto w = std::make_unique<zr3::MainWindow>(ctx, o);
    w->SetStartDialogs(std::make_unique<NoDialogs>());
    w->setGeometry(0, 0, 1500, 900);
    w->show();

    QElapsedTimer clock;
    clock.start();
    Probe probe(clock);
    QTimer poster;
    QObject::connect(&poster, &QTimer::timeout, [&] {
      QCoreApplication::postEvent(&probe, new Probe::Event(clock.nsecsElapsed()));
    });
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] { AnswerBoxes(); });
    answerer.start(10);

    // Idle: the window shown, nothing running.
    QElapsedTimer t;
    t.start();
    while (!w->StartupDone() && t.elapsed() < 30000) app.processEvents(QEventLoop::AllEvents, 20);
    poster.start(20);
    t.restart();
    while (t.elapsed() < 2000) app.processEvents(QEventLoop::AllEvents, 20);

    zr3::StationsView* view = w->Stations();
    if (!view || !w->StartAllAction()) {
      std::fprintf(stderr, "the window has no station panels\n");
      return 1;
    }
    probe.recording = true;
    w->StartAllAction()->trigger();
    const qint64 began = clock.elapsed();
    auto allDone = [&] {
      for (int i = 0; i < view->Count(); ++i)
        if (view->Panel(i)->Finished().empty()) return false;
      return true;
    };
    while (!allDone() && clock.elapsed() - began < 30 * 60 * 1000)
      app.processEvents(QEventLoop::AllEvents, 20);
    probe.recording = false;
    const double wall = static_cast<double>(clock.elapsed() - began) / 1000.0;
    int stored = 0;
    for (int i = 0; i < view->Count(); ++i)
      if (!view->Panel(i)->Finished().empty() && view->Panel(i)->Finished().back().stored) ++stored;

    const Figures idle = Of(probe.idle);
    const Figures busy = Of(probe.busy);
    std::printf("window with %d station panels, %s clock, runs %.1f s, stored %d of %d\n",
                view->Count(), fast ? "virtual" : "real", wall, stored, view->Count());
    std::printf(
        "  posted event answered   worst %7.2f ms  p99 %7.2f ms  median %6.2f ms  (%zu "
        "events)\n",
        busy.worst, busy.p99, busy.median, busy.count);
    std::printf(
        "  idle window (reference) worst %7.2f ms  p99 %7.2f ms  median %6.2f ms  (%zu "
        "events)\n",
        idle.worst, idle.p99, idle.median, idle.count);
    std::printf("  goal: every event answered within 50 ms: %s\n",
                busy.worst <= 50.0 ? "met" : "NOT met");
    rc = stored == view->Count() ? 0 : 1;
    poster.stop();
    answerer.stop();
    w.reset();
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return rc;
}
