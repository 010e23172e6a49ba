// The main window itself: start-up order and command states, the steps of
// "  Начать поверку  " with real dialogs, placement written and read back,
// the keys that must not close it, the monitor's visibility, help and the
// about box, the accessible names of its commands, the production
// database's start-up message, and a worker's questions.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <atomic>
#include <thread>

#include "WindowTestSupport.h"
#include "app/Settings.h"
#include "storage/ProductionQueue.h"
#include "storage/ResultsStore.h"
#include "verification/StartupContext.h"
#include "windows/ExchangeMonitor.h"
#include "windows/MainWindow.h"
#include "windows/ReportViewer.h"
#include "windows/RunController.h"
#include "windows/StandPortDialog.h"
#include "windows/StartDialogs.h"

namespace zr3::test {

namespace {

// Counts what the start steps open and answers as told.
class ScriptedDialogs final : public IStartDialogs {
 public:
  int verifierOpened = 0, conditionsOpened = 0;
  std::vector<std::pair<bool, std::string>> verifierAnswers;  // in order
  void ChooseVerifier(QWidget*, bool, VerifierDone done) override {
    const auto a = verifierAnswers.at(static_cast<size_t>(verifierOpened++));
    done(a.first, a.second);
  }
  bool conditionsAccepted = true;
  void EditConditions(QWidget*, VerificationConditions&, ConditionsDone done) override {
    ++conditionsOpened;
    done(conditionsAccepted);
  }
};

// A started and shown main window on the given program folder. Two windows built one after the
// other on the same ProgramHome share its settings file, which is how the tests check what is kept
// between starts.
struct Window {
  explicit Window(ProgramHome& home, MainWindowOptions o = {}) {
    ctx.Start({home.Path(), false, {}});
    // Set after the caller's options are taken, so these two values hold in every test whatever
    // was passed in.
    o.probePorts = false;
    o.startupDelayMs = 0;
    w = std::make_unique<MainWindow>(ctx, o);
    w->show();
    // Start-up and page loading finish in the event loop, so both are waited for before a test
    // looks at command states or the viewer.
    WaitUntil([&] { return w->StartupDone() && w->Viewer()->PageLoaded(); });
  }
  // Declared before the window, which refers to it: members are destroyed in reverse order, so the
  // context outlives the window.
  StartupContext ctx;
  std::unique_ptr<MainWindow> w;
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void StartsOnABlankPageWithItsCommandsAsTheyShouldBe();
  void NoPortOpensThePortDialogAndCancelStartsNothing();
  void NoVerifierOpensTheSelectionAndAnEmptyNameAsksAgain();
  void ConditionsAreAskedOnlyAtTheFirstStart();
  void TwoQuickPressesMakeTwoRunsOneAfterTheOther();
  void PlacementIsWrittenAndReadBack();
  void EscapeAndEnterDoNotCloseIt();
  void MonitorVisibilityIsKept();
  void HelpOpensOnceAndAboutShowsTheVersion();
  void CommandsCarryTheirTextsForAccessibility();
  void ClosingWithAQuestionOpenEndsCleanly();
  void ProductionDatabaseFailureIsShownModallyAtStartUp();
  void WorkerQuestionsEndWithTheirAnswerTokenOrTheWindow();
  void WaitingProductionRecordsShowInTheFileMenuAndTheStatusLine();
};

void MainWindowTest::StartsOnABlankPageWithItsCommandsAsTheyShouldBe() {
  ProgramHome home;
  Window win(home);
  MainWindow& w = *win.w;
  QCOMPARE(w.windowTitle(), QString::fromStdString(win.ctx.Title()));
  QCOMPARE(w.Viewer()->url().toString(), QString("about:blank"));
  for (int id : {cmd::kPrint, cmd::kPrintPreview, cmd::kPageSetup, cmd::kSaveReport})
    QVERIFY2(!w.Action(id)->isEnabled(), qPrintable(w.Action(id)->text()));
  QVERIFY(w.Action(cmd::kStartVerification)->isEnabled());
  QVERIFY(!w.Action(cmd::kStop)->isEnabled());
  // The 1500 ms step opened (and created) the results file.
  QVERIFY(w.Results().File().IsOpen());
  QVERIFY(std::filesystem::exists(home / "PDB.sqlite"));
  QVERIFY(w.Action(cmd::kImportData)->isEnabled());
  // No verifier list yet: only editing it is offered; no help pages here.
  QVERIFY(!w.Action(cmd::kChooseVerifier)->isEnabled());
  QVERIFY(!w.Action(cmd::kHelp)->isEnabled());
  // A report shown enables the four commands.
  w.Viewer()->ShowReport(home / "Report.htm", "<html><body>ГОДЕН</body></html>");
  QVERIFY(WaitUntil([&] { return w.Viewer()->PageLoaded(); }));
  for (int id : {cmd::kPrint, cmd::kPrintPreview, cmd::kPageSetup, cmd::kSaveReport})
    QVERIFY(w.Action(id)->isEnabled());
  QCOMPARE(w.Viewer()->CurrentReportText(), std::string("<html><body>ГОДЕН</body></html>"));
}

// Goes through the port step twice on one window: cancelled, it must leave no port, no run and no
// stored setting; confirmed, it must lead to the next step.
void MainWindowTest::NoPortOpensThePortDialogAndCancelStartsNothing() {
  ProgramHome home;
  CProfileStore& s = home.Settings();
  // Gives COM2 a device path of its own, which the dialog has to show when that port is picked.
  s.WriteString("Settings\\Ports", "COM2", "/dev/zr3-test-stand");
  Window win(home);
  MainWindow& w = *win.w;
  QCOMPARE(w.StandPort(), -1);
  w.Execute(cmd::kStartVerification);
  // Reused for both openings of the dialog; the wait assigns it afresh each time, since the first
  // dialog is gone by then.
  QDialog* d = nullptr;
  QVERIFY(WaitUntil([&] { return (d = OpenDialog("StandPortDialog")) != nullptr; }));
  QCOMPARE(d->windowTitle(), QString("Выбор СОМ-порта ПЛН5"));
  auto* list = d->findChild<QComboBox*>("1001");
  QCOMPARE(list->count(), 32);  // without probing every port is offered
  QCOMPARE(list->itemText(1), QString("COM2"));
  // List indexes start at 0 and port numbers at 1, so index 1 is COM2.
  list->setCurrentIndex(1);
  QCOMPARE(d->findChild<QLabel*>("PortDevicePath")->text(),
           QString("Устройство: /dev/zr3-test-stand"));
  d->reject();
  QVERIFY(WaitUntil([&] { return !OpenDialog("StandPortDialog"); }));
  QCOMPARE(w.RunsQueued(), 0);
  QVERIFY(!w.Runs().Active());
  QCOMPARE(ReadSetting(s, settings::kComPln5), -1);

  // OK stores the port and the steps go on to the verifier selection.
  auto dialogs = std::make_unique<ScriptedDialogs>();
  // The window takes ownership of the dialogs below; this plain pointer is kept to read the
  // counters and stays usable while the window holds them.
  ScriptedDialogs* script = dialogs.get();
  // A single refusal: the steps reach the verifier selection and end there, so no run is queued
  // although the port is now known.
  script->verifierAnswers = {{false, ""}};
  w.SetStartDialogs(std::move(dialogs));
  w.Execute(cmd::kStartVerification);
  QVERIFY(WaitUntil([&] { return (d = OpenDialog("StandPortDialog")) != nullptr; }));
  // Index 2 is COM3, hence the 3 expected both in the window and in the settings.
  d->findChild<QComboBox*>("1001")->setCurrentIndex(2);
  d->accept();
  QVERIFY(WaitUntil([&] { return script->verifierOpened == 1; }));
  QCOMPARE(w.StandPort(), 3);
  QCOMPARE(ReadSetting(s, settings::kComPln5), 3);
  QCOMPARE(w.RunsQueued(), 0);
}

// The first answer confirms an empty name, which brings the message and a second selection; the
// second answer cancels, which ends the steps before the conditions are asked.
void MainWindowTest::NoVerifierOpensTheSelectionAndAnEmptyNameAsksAgain() {
  ProgramHome home;
  // With a port stored beforehand the steps pass the port dialog and start at the verifier
  // selection.
  WriteSetting(home.Settings(), settings::kComPln5, 1);
  Window win(home);
  MainWindow& w = *win.w;
  auto dialogs = std::make_unique<ScriptedDialogs>();
  ScriptedDialogs* script = dialogs.get();
  script->verifierAnswers = {{true, ""}, {false, ""}};
  w.SetStartDialogs(std::move(dialogs));
  // The "no verifier" message goes through the window's own box: answer it.
  QTimer::singleShot(0, [] {
    // This runs from the event loop, so it can answer the box whether Execute itself waits on it
    // or returns first.
    WaitUntil([] { return !OpenBoxes().empty(); }, 5000);
    for (QMessageBox* b : OpenBoxes()) Click(b, "OK");
  });
  w.Execute(cmd::kStartVerification);
  QVERIFY(WaitUntil([&] { return script->verifierOpened == 2; }));
  QCOMPARE(w.RunsQueued(), 0);
  QVERIFY(w.Verifier().empty());
  QCOMPARE(script->conditionsOpened, 0);
}

// The verifier of an earlier program run is not taken over (it shows nowhere
// and nobody would be asked): the first start asks, later starts do not. The
// conditions are asked until confirmed once; "Отмена" starts nothing.
void MainWindowTest::ConditionsAreAskedOnlyAtTheFirstStart() {
  ProgramHome home;
  home.ChooseStandAndVerifier("Петров П.П.");
  TestBench bench;
  MainWindowOptions o;
  o.root = &bench;
  Window win(home, o);
  MainWindow& w = *win.w;
  QVERIFY(w.Verifier().empty());
  QVERIFY(w.StatusControl(1037)->text().isEmpty());
  auto dialogs = std::make_unique<ScriptedDialogs>();
  ScriptedDialogs* script = dialogs.get();
  script->verifierAnswers = {{true, "Иванов И.И."}};
  script->conditionsAccepted = false;
  w.SetStartDialogs(std::move(dialogs));
  w.Execute(cmd::kStartVerification);
  QCOMPARE(script->verifierOpened, 1);
  QCOMPARE(script->conditionsOpened, 1);
  QCOMPARE(w.RunsQueued(), 0);  // "Отмена" in the conditions dialog
  QCOMPARE(w.Verifier(), std::string("Иванов И.И."));
  QCOMPARE(w.StatusControl(1037)->text(), QString("Иванов И.И."));
  script->conditionsAccepted = true;
  script->conditionsOpened = 0;
  for (int run = 1; run <= 2; ++run) {
    w.Execute(cmd::kStartVerification);
    QCOMPARE(w.RunsQueued(), run);
    // Answer the run's questions "Да" until it ends.
    QVERIFY(WaitUntil([&] {
      for (QMessageBox* b : OpenBoxes()) Click(b, "Да") || Click(b, "OK");
      return static_cast<int>(w.Finished().size()) == run;
    }));
  }
  QCOMPARE(script->conditionsOpened, 1);
  QCOMPARE(script->verifierOpened, 1);
  QCOMPARE(w.Finished().back().verdict, std::string("ГОДЕН"));
  QCOMPARE(w.Runs().RunRecords().back().verifier, std::string("Иванов И.И."));
}

void MainWindowTest::TwoQuickPressesMakeTwoRunsOneAfterTheOther() {
  ProgramHome home;
  home.ChooseStandAndVerifier();
  TestBench bench;
  MainWindowOptions o;
  o.root = &bench;
  Window win(home, o);
  MainWindow& w = *win.w;
  auto dialogs = std::make_unique<ScriptedDialogs>();
  dialogs->verifierAnswers = {{true, "Иванов И.И."}};
  w.SetStartDialogs(std::move(dialogs));
  // The second press comes before the first run's busy notice reached the
  // window: it waits behind the first run.
  w.Execute(cmd::kStartVerification);
  w.Execute(cmd::kStartVerification);
  QCOMPARE(w.RunsQueued(), 2);
  QVERIFY(w.Runs().Active());
  QVERIFY(WaitUntil([&] {
    for (QMessageBox* b : OpenBoxes()) Click(b, "Да") || Click(b, "OK");
    return w.Finished().size() == 2;
  }));
  for (const RunOutcome& r : w.Finished()) {
    QVERIFY(r.completed);
    QVERIFY(r.stored);
  }
  QVERIFY(w.Finished()[0].storedIndex != w.Finished()[1].storedIndex);
  QVERIFY(!w.Runs().Active());
  QCOMPARE(w.Runs().RunRecords().size(), size_t{2});
}

void MainWindowTest::PlacementIsWrittenAndReadBack() {
  // A size the test screen (800 x 600) holds: a larger one is fitted to it.
  ProgramHome home;
  QRect placed;
  {
    Window win(home);
    win.w->setGeometry(QRect(40, 50, 700, 480));
    QVERIFY(WaitUntil([&] { return win.w->geometry().size() == QSize(700, 480); }));
    placed = win.w->normalGeometry();
  }
  std::vector<uint8_t> bytes;
  QVERIFY(ReadSetting(home.Settings(), settings::kMainDialogPosition, bytes));
  WindowPlacement p;
  QVERIFY(WindowPlacement::Decode(bytes, &p));
  QCOMPARE(p.right - p.left, 700);
  QCOMPARE(p.bottom - p.top, 480);
  Window again(home);
  QCOMPARE(again.w->size(), QSize(700, 480));
  QCOMPARE(again.w->normalGeometry().topLeft(), placed.topLeft());
}

void MainWindowTest::EscapeAndEnterDoNotCloseIt() {
  ProgramHome home;
  Window win(home);
  MainWindow& w = *win.w;
  // The keys go to the window itself, not to a child that might use them up.
  w.activateWindow();
  w.setFocus();
  QTest::keyClick(&w, Qt::Key_Escape);
  QTest::keyClick(&w, Qt::Key_Return);
  QTest::keyClick(&w, Qt::Key_Enter);
  // Lets a close that was only queued by the keys take effect, so that the visibility check would
  // notice it.
  QCoreApplication::processEvents();
  QVERIFY(w.isVisible());
  // "Выход" is the close request: the window ends.
  w.Execute(cmd::kExit);
  QVERIFY(WaitUntil([&] { return !w.isVisible(); }));
}

// Three windows in turn on one folder: the first shows the monitor, the second finds it shown and
// closes it, the third must leave it hidden. The setting and the command's check mark are compared
// at each change.
void MainWindowTest::MonitorVisibilityIsKept() {
  ProgramHome home;
  {
    Window win(home);
    QVERIFY(!win.w->Monitor()->isVisible());
    win.w->Execute(cmd::kExchangeMonitor);
    QVERIFY(win.w->Monitor()->isVisible());
    QVERIFY(win.w->Action(cmd::kExchangeMonitor)->isChecked());
    QCOMPARE(ReadSetting(home.Settings(), settings::kIoMonitorShow), 1);
  }
  {
    Window win(home);  // shown again at start-up
    QVERIFY(WaitUntil([&] { return win.w->Monitor()->isVisible(); }));
    win.w->Monitor()->close();  // closing hides it and keeps its text
    QVERIFY(!win.w->Monitor()->isVisible());
    QVERIFY(!win.w->Action(cmd::kExchangeMonitor)->isChecked());
    QCOMPARE(ReadSetting(home.Settings(), settings::kIoMonitorShow), 0);
  }
  Window win(home);
  // Handles events still pending after start-up, so a monitor shown late would be caught by the
  // next check.
  QCoreApplication::processEvents();
  QVERIFY(!win.w->Monitor()->isVisible());
}

void MainWindowTest::HelpOpensOnceAndAboutShowsTheVersion() {
  ProgramHome home;
  home.CopyHelp();
  Window win(home);
  MainWindow& w = *win.w;
  QVERIFY(w.Action(cmd::kHelp)->isEnabled());
  QCOMPARE(w.Action(cmd::kHelp)->shortcut(), QKeySequence(Qt::Key_F1));
  w.Execute(cmd::kHelp);
  QVERIFY(WaitUntil([&] { return w.HelpOpen(); }));
  w.Execute(cmd::kHelp);
  int helpWindows = 0;
  for (QWidget* x : QApplication::topLevelWidgets())
    helpWindows += x->objectName() == "HelpWindow" && x->isVisible();
  QCOMPARE(helpWindows, 1);

  w.Execute(cmd::kAbout);
  QMessageBox* about = nullptr;
  QVERIFY(WaitUntil([&] {
    for (QMessageBox* b : OpenBoxes())
      if (b->objectName() == "AboutBox") about = b;
    return about != nullptr;
  }));
  QCOMPARE(about->windowTitle(), QString("О программе"));
  QCOMPARE(about->text(), w.windowTitle() + "   Версия 2.2");
  Click(about, "OK");
}

void MainWindowTest::CommandsCarryTheirTextsForAccessibility() {
  ProgramHome home;
  Window win(home);
  MainWindow& w = *win.w;
  for (const CommandInfo& c : CommandTable::All()) {
    QAction* a = w.Action(c.id);
    QVERIFY(a);
    // The menu item without the toolbar's padding blanks.
    QCOMPARE(a->text(), QString::fromUtf8(c.text).trimmed());
    QVERIFY2(!a->text().startsWith(' ') && !a->text().endsWith(' '), c.text);
    QCOMPARE(a->iconText(), QString::fromUtf8(c.text));
    QCOMPARE(a->objectName(), QString::number(c.id));
    // Reachable from the menu bar by keyboard.
    QVERIFY2(!a->associatedObjects().isEmpty(), c.text);
  }
  auto* bar = w.findChild<QToolBar*>("219");
  QWidget* start = bar->widgetForAction(w.Action(cmd::kStartVerification));
  QCOMPARE(start->accessibleName(), QString("  Начать поверку  "));
  QCOMPARE(static_cast<QToolButton*>(start)->text(), QString("  Начать поверку  "));
  for (int id : {1012, 1034, 1032, 1037}) QVERIFY(w.StatusControl(id));
  for (Lamp l :
       {Lamp::kDeviceReceive, Lamp::kDeviceTransmit, Lamp::kStandReceive, Lamp::kStandTransmit})
    QVERIFY(!w.Lamp(l)->accessibleName().isEmpty());
}

void MainWindowTest::ClosingWithAQuestionOpenEndsCleanly() {
  ProgramHome home;
  home.ChooseStandAndVerifier();
  TestBench bench;
  MainWindowOptions o;
  o.root = &bench;
  Window win(home, o);
  MainWindow& w = *win.w;
  auto dialogs = std::make_unique<ScriptedDialogs>();
  dialogs->verifierAnswers = {{true, "Иванов И.И."}};
  w.SetStartDialogs(std::move(dialogs));
  w.Execute(cmd::kStartVerification);
  // The go-ahead question blocks the worker; closing cancels it ("Нет").
  QVERIFY(WaitUntil([&] { return !OpenBoxes().empty(); }));
  QCOMPARE(w.Bridge().OpenQuestions(), size_t{1});
  // Closing during a run asks first; "Нет" keeps the window and the run.
  auto closeQuestion = [] {
    for (QMessageBox* b : OpenBoxes())
      if (b->text() == "Прервать поверку и выйти?") return b;
    return static_cast<QMessageBox*>(nullptr);
  };
  w.close();
  QMessageBox* ask = nullptr;
  QVERIFY(WaitUntil([&] { return (ask = closeQuestion()) != nullptr; }));
  QVERIFY(Click(ask, "Нет"));
  QVERIFY(WaitUntil([&] { return !closeQuestion(); }));
  QVERIFY(w.isVisible());
  QVERIFY(w.Runs().Active());
  QCOMPARE(w.Bridge().OpenQuestions(), size_t{1});
  w.close();
  QVERIFY(WaitUntil([&] { return (ask = closeQuestion()) != nullptr; }));
  QVERIFY(Click(ask, "Да"));
  QVERIFY(WaitUntil([&] { return !w.isVisible(); }));
  QVERIFY(!w.Runs().Active());
  QCOMPARE(w.Bridge().OpenQuestions(), size_t{0});
  QVERIFY(WaitUntil([] { return OpenBoxes().empty(); }));
  // The refused run left the calculator in its working mode.
  QCOMPARE(bench.calc.VerificationMode(), 0);
}

void MainWindowTest::ProductionDatabaseFailureIsShownModallyAtStartUp() {
  ProgramHome home;
  // Enabled, on a loopback port nobody listens on: the connection is refused.
  test::WriteFileBytes(home / "Parameters.txt",
                       "DATA_BASE_IP=127.0.0.1\r\nDATA_BASE_USER=op\r\nDATA_BASE_PASS=x\r\n"
                       "DATA_BASE_PORT=1\r\nDATA_BASE_ENABLE=1\r\n");
  QString text;
  bool modal = false;
  // The box runs its own event loop inside the start-up step: answered
  // from a timer that fires in that loop.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QMessageBox* b : OpenBoxes()) {
      text = b->text();
      modal = QApplication::activeModalWidget() == b;
      Click(b, "OK");
    }
  });
  answer.start(10);
  Window win(home);
  // The connect runs on the station's production worker: its message comes
  // back to the window.
  QVERIFY(WaitUntil([&] { return !text.isEmpty(); }));
  answer.stop();
  QVERIFY(win.w->StartupDone());
  QVERIFY2(text.startsWith("Попытка подключения к базе данных: ") &&
               text.size() > QString("Попытка подключения к базе данных: ").size(),
           qPrintable(text));
  QVERIFY(modal);
  QCOMPARE(win.w->Runs().Production() != nullptr, true);  // enabled, though not connected
}

void MainWindowTest::WaitingProductionRecordsShowInTheFileMenuAndTheStatusLine() {
  ProgramHome home;
  test::WriteFileBytes(home / "Parameters.txt",
                       "DATA_BASE_IP=127.0.0.1\r\nDATA_BASE_USER=op\r\nDATA_BASE_PASS=x\r\n"
                       "DATA_BASE_PORT=1\r\nDATA_BASE_ENABLE=1\r\n");
  {
    // Two records of an earlier session that never reached the server.
    ResultsStore db;
    QVERIFY(db.File().OpenAtStartup(home.Path(), nullptr));
    for (int i = 0; i < 2; ++i) {
      ResultsRecord r;
      r.version.SetSerialNumber(10000301 + i);
      r.date = SystemTime::Make(2026, 1, 10, 9, 0, i);
      r.printDate = r.date;
      QVERIFY(db.WriteResult(r, nullptr, false));
      QVERIFY(ProductionQueue(db.File().Path()).Add(ProductionQueue::kStore, r, "Нет подключения"));
    }
  }
  QTimer answer;  // the start-up failure's box
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QMessageBox* b : OpenBoxes()) Click(b, "OK");
  });
  answer.start(10);
  Window win(home);
  QAction* send = win.w->Action(cmd::kSendToProduction);
  QVERIFY(send);
  QVERIFY(WaitUntil([&] { return send->text() == "Отправить в базу производства (2)"; }));
  QVERIFY(send->isEnabled());
  auto* count = win.w->findChild<QLabel*>(QStringLiteral("1180"));
  QVERIFY(count && count->isVisible());
  QVERIFY2(count->text().contains("2"), qPrintable(count->text()));
  // Sending while the server is away leaves both waiting.
  win.w->Execute(cmd::kSendToProduction);
  QTest::qWait(200);
  QCOMPARE(send->text(), QString("Отправить в базу производства (2)"));
  answer.stop();
}

void MainWindowTest::WorkerQuestionsEndWithTheirAnswerTokenOrTheWindow() {
  ProgramHome home;
  Window win(home);
  MainWindow& w = *win.w;
  enum class End { kClickYes, kCancelToken, kTokenCancelledBefore, kCloseWindow };
  struct Case {
    const char* name;
    unsigned style;
    End end;
    int answer;
  };
  // Closing comes last: the window takes no questions after it.
  const Case cases[] = {
      {"answered", mb::kQuestion, End::kClickYes, mb::kIdYes},
      {"yes/no withdrawn", mb::kQuestion, End::kCancelToken, mb::kIdNo},
      {"notice withdrawn", mb::kError, End::kCancelToken, mb::kIdCancel},
      {"withdrawn before it was asked", mb::kQuestion, End::kTokenCancelledBefore, mb::kIdNo},
      {"window closed", mb::kQuestion, End::kCloseWindow, mb::kIdNo},
  };
  for (const Case& c : cases) {
    CancellationSource source;
    if (c.end == End::kTokenCancelledBefore) source.Cancel();
    std::atomic<int> answer{-1};
    std::thread worker([&] {
      answer =
          w.Bridge().Ask(Question{"Вопрос", "Подтверждение выполнения", c.style, source.Token()});
    });
    if (c.end != End::kTokenCancelledBefore) {
      QVERIFY2(WaitUntil([] { return !OpenBoxes().empty(); }), c.name);
      // The window thread went on: the box is open and the worker waits.
      QCOMPARE(answer.load(), -1);
      QCOMPARE(w.Bridge().OpenQuestions(), size_t{1});
    }
    switch (c.end) {
      case End::kClickYes: QVERIFY(Click(OpenBoxes().front(), "Да")); break;
      case End::kCancelToken: source.Cancel(); break;
      case End::kCloseWindow: w.close(); break;
      case End::kTokenCancelledBefore: break;
    }
    QVERIFY2(WaitUntil([&] { return answer.load() != -1; }), c.name);
    worker.join();
    QVERIFY2(answer.load() == c.answer, c.name);
    QVERIFY2(WaitUntil([] { return OpenBoxes().empty(); }), c.name);
    QCOMPARE(w.Bridge().OpenQuestions(), size_t{0});
  }
  // Closed: a later question is answered at once, without a box.
  QCOMPARE(w.Bridge().Ask(Question{"Ещё?", "Подтверждение выполнения", mb::kQuestion, {}}),
           mb::kIdNo);
}

ZR3_WINDOW_SUITE(MainWindowTest);

}  // namespace zr3::test

#include "MainWindowTest.moc"
