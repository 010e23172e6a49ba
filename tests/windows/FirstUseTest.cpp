// The traps a new operator falls into: the keys of the main window, the
// report's zoom, windows that open off the screen or larger than it, date
// fields that take three Tab stops, the stand port dialog's choice.
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <QWheelEvent>

#include "WindowTestSupport.h"
#include "app/Settings.h"
#include "verification/StartupContext.h"
#include "windows/ArchiveSearchDialog.h"
#include "windows/ExchangeMonitor.h"
#include "windows/MainWindow.h"
#include "windows/OperatorCommands.h"
#include "windows/ReportViewer.h"
#include "windows/StandPortDialog.h"
#include "windows/WidgetPlacement.h"

namespace zr3::test {

namespace {

struct Window {
  Window(ProgramHome& home, const CompositionRoot* root, bool training = false) {
    ctx.Start({home.Path(), false, {}, training});
    MainWindowOptions o;
    o.root = root;
    o.probePorts = false;
    o.startupDelayMs = 0;
    w = std::make_unique<MainWindow>(ctx, o);
    w->SetStartDialogs(std::make_unique<NoStartDialogs>());
    w->show();
    WaitUntil([&] { return w->StartupDone() && w->Viewer()->PageLoaded(); });
  }
  StartupContext ctx;
  std::unique_ptr<MainWindow> w;
};

bool Within(const QRect& inner, const QRect& outer) { return outer.contains(inner); }

}  // namespace

class FirstUseTest : public QObject {
  Q_OBJECT
 private slots:
  void KeysGiveTheirCommands();
  void EscapeStopsARunAndNeverClosesTheWindow();
  void ReportZoomsWithCtrlKeysAndWheel();
  void WindowsOpenWithinTheScreen();
  void DateFieldIsOneTabStop();
  void StandPortDialogNeverOffersAnEmptyChoice();
};

void FirstUseTest::KeysGiveTheirCommands() {
  ProgramHome home;
  TestBench bench;
  Window win(home, &bench);
  MainWindow& w = *win.w;
  const struct {
    QKeySequence key;
    int command;
  } cases[] = {
      {QKeySequence(Qt::Key_F5), cmd::kStartVerification},
      {QKeySequence(Qt::CTRL | Qt::Key_Period), cmd::kStop},
      {QKeySequence(Qt::CTRL | Qt::Key_P), cmd::kPrint},
      {QKeySequence(Qt::CTRL | Qt::Key_S), cmd::kSaveReport},
      {QKeySequence(Qt::CTRL | Qt::Key_F), cmd::kArchiveReports},
      {QKeySequence(Qt::Key_F1), cmd::kHelp},
  };
  // Every key belongs to one command only, and the menu shows it.
  for (const auto& c : cases) {
    QVERIFY2(w.Action(c.command)->shortcuts().contains(c.key), qPrintable(c.key.toString()));
    for (const CommandInfo& other : CommandTable::All())
      if (other.id != c.command)
        QVERIFY2(!w.Action(other.id)->shortcuts().contains(c.key), other.text);
  }
  // Ctrl+F opens the archive search.
  QVERIFY(!w.Commands().ArchiveSearch()->isVisible());
  w.activateWindow();
  QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_F));
  QVERIFY(WaitUntil([&] { return w.Commands().ArchiveSearch()->isVisible(); }, 5000));
}

void FirstUseTest::EscapeStopsARunAndNeverClosesTheWindow() {
  ProgramHome home;
  home.ChooseStandAndVerifier();
  TestBench bench;
  Window win(home, &bench);
  MainWindow& w = *win.w;
  QTest::keyClick(&w, Qt::Key_Escape);  // idle: nothing
  QVERIFY(w.isVisible());
  w.Execute(cmd::kStartVerification);
  // The go-ahead question holds the run; Escape is "Стоп".
  QVERIFY(WaitUntil([&] { return !OpenBoxes().empty() && w.Busy(); }));
  QTest::keyClick(&w, Qt::Key_Escape);
  QVERIFY(WaitUntil([&] { return !w.Finished().empty(); }));
  QVERIFY(!w.Finished().front().completed);
  QVERIFY(w.isVisible());
}

void FirstUseTest::ReportZoomsWithCtrlKeysAndWheel() {
  ProgramHome home;
  Window win(home, nullptr);
  MainWindow& w = *win.w;
  ReportViewer* v = w.Viewer();
  const double start = v->zoomFactor();
  w.activateWindow();
  QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_Plus));
  QVERIFY(v->zoomFactor() > start);
  QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_0));
  QCOMPARE(v->zoomFactor(), 1.0);
  QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_Minus));
  QVERIFY(v->zoomFactor() < 1.0);
  QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_0));
  // Ctrl+wheel over the report; the wheel alone scrolls and leaves the zoom.
  QWidget* target = v->focusProxy() ? v->focusProxy() : v;
  const QPointF at(20, 20);
  QWheelEvent plain(at, target->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &plain);
  QCOMPARE(v->zoomFactor(), 1.0);
  QWheelEvent ctrl(at, target->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &ctrl);
  QVERIFY(v->zoomFactor() > 1.0);
}

void FirstUseTest::WindowsOpenWithinTheScreen() {
  // The pure rule first: a window larger than the screen shrinks to it, one
  // off the screen comes back, one that fits stays.
  const QRect screen(0, 0, 682, 512);  // 1024 x 768 at scale 1.5
  QCOMPARE(FitIntoScreen(QRect(0, 0, 900, 620), screen), QRect(0, 0, 682, 512));
  QCOMPARE(FitIntoScreen(QRect(1500, -40, 300, 200), screen), QRect(382, 0, 300, 200));
  QCOMPARE(FitIntoScreen(QRect(10, 10, 300, 200), screen), QRect(10, 10, 300, 200));

  ProgramHome home;
  home.CopyHelp();
  // A monitor placement stored on a larger screen, far off this one.
  WindowPlacement far;
  far.left = 2400;
  far.top = 1500;
  far.right = 3400;
  far.bottom = 2200;
  WriteSetting(home.Settings(), settings::kIoMonitorPosition, far.Encode());
  Window win(home, nullptr);
  MainWindow& w = *win.w;
  const QRect available = w.screen()->availableGeometry();
  QVERIFY2(Within(w.frameGeometry(), available),
           qPrintable(QString("%1 %2").arg(w.frameGeometry().width()).arg(available.width())));
  w.Execute(cmd::kExchangeMonitor);
  QVERIFY(w.Monitor()->isVisible());
  QVERIFY(Within(w.Monitor()->frameGeometry(), available));
  w.Execute(cmd::kHelp);
  QVERIFY(WaitUntil([&] { return w.HelpOpen(); }));
  auto* help = w.findChild<QWidget*>("HelpWindow");
  QVERIFY(help);
  QVERIFY(Within(help->frameGeometry(), available));
}

void FirstUseTest::DateFieldIsOneTabStop() {
  ProgramHome home;
  Window win(home, nullptr);
  MainWindow& w = *win.w;
  w.Execute(cmd::kArchiveReports);
  ArchiveSearchDialog* d = w.Commands().ArchiveSearch();
  QVERIFY(d->isVisible());
  auto* from = d->findChild<QDateEdit*>("1027");
  auto* to = d->findChild<QDateEdit*>("1029");
  d->activateWindow();
  from->setEnabled(true);
  to->setEnabled(true);
  from->setFocus();
  QVERIFY(WaitUntil([&] { return from->hasFocus(); }, 2000));
  QTest::keyClick(from, Qt::Key_Tab);
  QVERIFY(!from->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  QVERIFY(from->hasFocus());
}

void FirstUseTest::StandPortDialogNeverOffersAnEmptyChoice() {
  // No port chosen before: the first present port is chosen, OK takes it.
  PortTable ports;
  ports.present[2] = ports.present[4] = 1;
  StandPortDialog d(ports, -1, [](int n) { return ComPortDevicePath(n); });
  d.show();
  auto* list = d.findChild<QComboBox*>("1001");
  QCOMPARE(list->count(), 2);
  QCOMPARE(list->currentIndex(), 0);
  QCOMPARE(list->currentText(), QString("COM3"));
  d.accept();
  QCOMPARE(d.result(), int(QDialog::Accepted));
  QCOMPARE(d.Port(), 3);

  // In training only the simulated stand is offered, and it says so.
  ProgramHome home;
  TestBench bench;
  Window win(home, &bench, true);
  win.w->Execute(cmd::kChooseStandPort);
  QDialog* open = nullptr;
  QVERIFY(WaitUntil([&] { return (open = OpenDialog("StandPortDialog")) != nullptr; }));
  auto* offered = open->findChild<QComboBox*>("1001");
  QCOMPARE(offered->count(), 1);
  QCOMPARE(offered->currentText(), QString("COM1"));
  const QString path = open->findChild<QLabel*>("PortDevicePath")->text();
  QVERIFY2(path.contains("имитатор") && !path.contains("/dev/"), qPrintable(path));
  open->reject();
}

ZR3_WINDOW_SUITE(FirstUseTest);

}  // namespace zr3::test

#include "FirstUseTest.moc"
