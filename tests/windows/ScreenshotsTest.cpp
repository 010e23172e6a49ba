// Pictures of the window for the documentation, taken when
// ZR3_SCREENSHOT_DIR names a folder (scripts/screenshots.sh runs this under
// Xvfb): the main window after a run, the exchange monitor, the stand port
// dialog, the import window and the out-of-range window; the verdict
// banners of a fit and an unfit device and the run's progress; the
// statistics window.
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include "StatisticsFile.h"
#include "WindowTestSupport.h"
#include "app/Settings.h"
#include "verification/StartupContext.h"
#include "windows/ExchangeMonitor.h"
#include "windows/ImportCommand.h"
#include "windows/ImportWindow.h"
#include "windows/MainWindow.h"
#include "windows/OutOfRangeWindow.h"
#include "windows/ReportViewer.h"
#include "windows/StandPortDialog.h"
#include "windows/StartDialogs.h"
#include "windows/StatisticsWindow.h"

namespace zr3::test {

namespace {

// Runs the event loop for at least the given time, in slices of up to 20 ms, so that pending
// paints reach the screen before it is grabbed. A plain sleep would leave the windows unpainted.
void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The window as the screen shows it (the browser's content included).
bool Save(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("ZR3_SCREENSHOT_DIR");
  w->raise();
  Settle(400);
  // Grabs screen pixels at the frame's position, title bar included. Whatever lies on top at that
  // moment is in the picture too, which is why the window is raised and given 400 ms first.
  QPixmap pm = w->screen()->grabWindow(0, w->frameGeometry().x(), w->frameGeometry().y(),
                                       w->frameGeometry().width(), w->frameGeometry().height());
  // Without a screen grab the widget draws itself into the pixmap; that picture has no window
  // frame.
  if (pm.isNull()) pm = w->grab();
  return pm.save(dir + "/" + name + ".png");
}
}  // namespace

class ScreenshotsTest : public QObject {
  Q_OBJECT
 private slots:
  void TakeThePictures();
  void TakeTheVerdictAndProgressPictures();
};

void ScreenshotsTest::TakeThePictures() {
  if (qEnvironmentVariableIsEmpty("ZR3_SCREENSHOT_DIR")) QSKIP("ZR3_SCREENSHOT_DIR not set");
  ProgramHome home;
  home.ChooseStandAndVerifier();
  StartupContext ctx;
  ctx.Start({home.Path(), false, {}});
  std::string error;
  const std::unique_ptr<CompositionRoot> root = CompositionRoot::Make({true, "", true}, &error);
  QVERIFY2(root, error.c_str());
  MainWindowOptions o;
  o.root = root.get();
  o.probePorts = false;
  o.startupDelayMs = 0;
  MainWindow w(ctx, o);
  w.SetStartDialogs(std::make_unique<NoStartDialogs>());
  w.setGeometry(0, 0, 1000, 700);
  w.show();
  QVERIFY(WaitUntil([&] { return w.StartupDone() && w.Viewer()->PageLoaded(); }));

  // One verification of a sound device, every question answered "Да".
  w.Execute(cmd::kStartVerification);
  QVERIFY(WaitUntil([&] {
    for (QMessageBox* b : OpenBoxes())
      if (!Click(b, "Да")) Click(b, "OK");
    return !w.Finished().empty();
  }));
  QVERIFY(WaitUntil([&] { return w.Viewer()->ShowsReport() && w.Viewer()->PageLoaded(); }));
  QVERIFY(Save(&w, "main-window-after-run"));

  w.Execute(cmd::kExchangeMonitor);
  w.Monitor()->setGeometry(40, 60, 900, 420);
  QVERIFY(Save(w.Monitor(), "exchange-monitor"));
  w.Monitor()->hide();

  PortTable ports;
  ports.present[0] = ports.present[1] = ports.present[4] = 1;
  home.Settings().WriteString("Settings\\Ports", "COM2", "/dev/ttyUSB0");
  StandPortDialog port(
      ports, 2, [](int n) { return ComPortDevicePath(n); }, &w);
  port.move(300, 200);
  port.show();
  QVERIFY(Save(&port, "stand-port-dialog"));
  port.hide();

  ImportWindow* import = w.Import()->Window();
  import->SetText("Выполняется импорт данных...");
  import->move(320, 260);
  import->show();
  QVERIFY(Save(import, "import-window"));
  import->hide();

  w.Finished();
  OutOfRangeList list;
  OutOfRangeWindow out(list, &w);
  list.Append({{"t1.1", "°С", 66.539f, 66.739f, 66.8f}, {"t1.2", "°С", 86.123f, 86.323f, 86.4f}});
  out.move(300, 200);
  out.RefillAndShow();
  QVERIFY(Save(&out, "out-of-range-window"));
  out.hide();

  // The statistics window over a month of generated records.
  TempDir statistics;
  QCOMPARE(WriteStatisticsFile(statistics.path(), 600), 600);
  StatisticsWindow stats(ResultsFile::ResultsPath(statistics.path()), 0,
                         {{"Петров П.П.", "Сидоров С.С."}, {}});
  stats.SetPeriod(SystemTime::Make(2026, 3, 1), SystemTime::Make(2026, 3, 31));
  stats.setGeometry(20, 30, 1150, 660);
  stats.show();
  stats.Recompute();
  QVERIFY(WaitUntil([&] { return !stats.Busy() && stats.Shown().devices == 600; }));
  QVERIFY(Save(&stats, "statistics-window"));
  stats.ShowChart(StatisticsWindow::kControl);
  QVERIFY(Save(&stats, "statistics-control-chart"));
  stats.ShowChart(StatisticsWindow::kFailures);
  QVERIFY(Save(&stats, "statistics-failures"));
}

void ScreenshotsTest::TakeTheVerdictAndProgressPictures() {
  if (qEnvironmentVariableIsEmpty("ZR3_SCREENSHOT_DIR")) QSKIP("ZR3_SCREENSHOT_DIR not set");
  auto answerAll = [] {
    for (QMessageBox* b : OpenBoxes())
      if (!Click(b, "Да")) Click(b, "OK");
  };
  // An unfit device in training: the red banner names what failed.
  {
    ProgramHome home;
    home.ChooseStandAndVerifier();
    StartupContext ctx;
    ctx.Start({home.Path(), false, {}, true});
    std::string error;
    const std::unique_ptr<CompositionRoot> root =
        CompositionRoot::Make({true, "drift-both-points", true}, &error);
    QVERIFY2(root, error.c_str());
    MainWindowOptions o;
    o.root = root.get();
    o.probePorts = false;
    o.startupDelayMs = 0;
    MainWindow w(ctx, o);
    w.SetStartDialogs(std::make_unique<NoStartDialogs>());
    w.setGeometry(0, 0, 1000, 700);
    w.show();
    QVERIFY(WaitUntil([&] { return w.StartupDone() && w.Viewer()->PageLoaded(); }));
    w.Execute(cmd::kStartVerification);
    QVERIFY(WaitUntil([&] {
      answerAll();
      return !w.Finished().empty();
    }));
    QVERIFY(WaitUntil([&] { return w.Viewer()->ShowsReport() && w.Viewer()->PageLoaded(); }));
    w.OutOfRange()->hide();
    QVERIFY(Save(&w, "verdict-banner-failed"));
  }
  // The run going on the real clock: pass, point and the wait counting down.
  {
    ProgramHome home;
    home.ChooseStandAndVerifier();
    StartupContext ctx;
    ctx.Start({home.Path(), false, {}, true});
    std::string error;
    const std::unique_ptr<CompositionRoot> root = CompositionRoot::Make({true, "", false}, &error);
    QVERIFY2(root, error.c_str());
    MainWindowOptions o;
    o.root = root.get();
    o.probePorts = false;
    o.startupDelayMs = 0;
    MainWindow w(ctx, o);
    w.SetStartDialogs(std::make_unique<NoStartDialogs>());
    w.setGeometry(0, 0, 1000, 700);
    w.show();
    QVERIFY(WaitUntil([&] { return w.StartupDone() && w.Viewer()->PageLoaded(); }));
    w.Execute(cmd::kStartVerification);
    QVERIFY(WaitUntil(
        [&] {
          answerAll();
          return w.RunProgress()->format().contains("точка 1: осталось") &&
                 w.RunProgress()->value() * 3 > w.RunProgress()->maximum();
        },
        60000));
    QVERIFY(Save(&w, "run-progress"));
    w.Execute(cmd::kStop);
    QVERIFY(WaitUntil(
        [&] {
          answerAll();
          return !w.Finished().empty();
        },
        60000));
  }
}

ZR3_WINDOW_SUITE(ScreenshotsTest);

}  // namespace zr3::test

#include "ScreenshotsTest.moc"
