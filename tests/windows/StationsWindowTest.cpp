// Several stations in one window (--simulate --fast --stations 4): a panel
// per station with its status line, lamps, verdict banner and report;
// "Начать все" runs all of them, "Начать поверку" and "Стоп" the current one;
// every question names its station; the exchange monitor shows one station
// or all; tabs turn into tiles on a wide window. With one station the
// window has none of it.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <set>

#include "WindowTestSupport.h"
#include "storage/ResultsQuery.h"
#include "verification/StartupContext.h"
#include "verification/StationSet.h"
#include "windows/ExchangeMonitor.h"
#include "windows/MainWindow.h"
#include "windows/ReportViewer.h"
#include "windows/StationPanel.h"
#include "windows/StationsView.h"

namespace zr3::test {

namespace {

struct StationsWindow {
  StationsWindow(ProgramHome& home, const CompositionRoot& root) {
    home.ChooseStandAndVerifier();
    ctx.Start({home.Path(), false, {}, true});
    MainWindowOptions o;
    o.root = &root;
    o.probePorts = false;
    o.startupDelayMs = 0;
    w = std::make_unique<MainWindow>(ctx, o);
    w->SetStartDialogs(std::make_unique<NoStartDialogs>());
    w->setGeometry(0, 0, 1000, 700);
    w->show();
    WaitUntil([&] { return w->StartupDone(); });
  }
  StartupContext ctx;
  std::unique_ptr<MainWindow> w;
};

// Answers every box "Да" (or OK) and keeps its caption, until `done`.
bool AnswerUntil(std::vector<QString>& captions, const std::function<bool()>& done,
                 int boundMs = 30000) {
  return WaitUntil(
      [&] {
        for (QMessageBox* b : OpenBoxes()) {
          captions.push_back(b->windowTitle());
          if (!Click(b, "Да")) Click(b, "OK");
        }
        return done();
      },
      boundMs);
}

size_t StoredTrainingRecords(const ProgramHome& home) {
  ResultsStore db;
  std::vector<ResultsRecord> all;
  if (db.File().Open((home.Path() / results::kTrainingFileName).string(), false, nullptr))
    db.ReadResults(ResultsQuery::All(), all, nullptr);
  return all.size();
}

void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

class StationsWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void FourStationsRunFromOneWindow();
  void OneStationKeepsTheWindowAsItWas();
  void ClashingStationsOfTheSettingsFileAreShownAndNotStarted();
  void FourStationsRunningForTheReadme();
};

void StationsWindowTest::FourStationsRunFromOneWindow() {
  ProgramHome home;
  std::string error;
  const std::unique_ptr<CompositionRoot> root = CompositionRoot::Make({true, "", true, 4}, &error);
  QVERIFY2(root, error.c_str());
  StationsWindow t(home, *root);
  MainWindow& w = *t.w;
  StationsView* view = w.Stations();
  QVERIFY(view);
  QCOMPARE(view->Count(), 4);
  QVERIFY(!view->Tiled());
  QVERIFY(w.StartAllAction() && w.StopAllAction());

  // "Начать все": the four run at once, each question in its station's name.
  std::vector<QString> captions;
  w.StartAllAction()->trigger();
  QVERIFY(AnswerUntil(captions, [&] {
    for (int i = 0; i < 4; ++i)
      if (view->Panel(i)->Finished().empty()) return false;
    return true;
  }));
  QVERIFY(!captions.empty());
  std::set<QString> askers;
  for (const QString& c : captions) {
    QVERIFY2(c.startsWith("Станция "), qPrintable(c));
    askers.insert(c.left(QString("Станция 1").size()));
  }
  QCOMPARE(askers.size(), size_t{4});
  for (int i = 0; i < 4; ++i) {
    StationPanel* p = view->Panel(i);
    const RunOutcome& r = p->Finished().back();
    QVERIFY(r.stored);
    QCOMPARE(r.verdict, std::string("ГОДЕН"));
    QCOMPARE(r.serialText, "10-00000" + std::to_string(i + 1));
    QVERIFY(p->VerdictBanner()->isVisibleTo(p));
    QVERIFY(p->VerdictBanner()->text().startsWith("ГОДЕН   №10-00000" + QString::number(i + 1)));
    QCOMPARE(p->StatusControl(1012)->text(), QString("Поверка завершена: ГОДЕН"));
    QCOMPARE(p->StatusControl(1037)->text(), QString("Иванов И.И."));
    QVERIFY(!p->RunProgress()->isVisibleTo(p));
    // Its own report, in its own browser.
    QVERIFY(WaitUntil([&] { return p->Viewer()->ShowsReport(); }));
    const QString file = p->Viewer()->url().toLocalFile();
    QVERIFY2(file.endsWith(i == 0 ? "Report.htm" : QString("Report_%1.htm").arg(i + 1)),
             qPrintable(file));
  }
  QCOMPARE(StoredTrainingRecords(home), size_t{4});
  QVERIFY(!view->AnyBusy());

  // The monitor: all stations' lines, or one station's only.
  QVERIFY(w.Monitor()->StationChoice());
  QCOMPARE(w.Monitor()->StationChoice()->count(), 5);
  w.Monitor()->ShowStation("Станция 3");
  const QStringList lines = w.Monitor()->TextControl()->toPlainText().split('\n');
  QVERIFY(lines.size() > 10);
  for (const QString& l : lines) QVERIFY2(l.startsWith("Станция 3: "), qPrintable(l));
  w.Monitor()->ShowStation("");
  QVERIFY(w.Monitor()->TextControl()->toPlainText().contains("Станция 1: "));

  // "Начать поверку" runs the current station only.
  view->SetCurrent(2);
  w.Execute(cmd::kStartVerification);
  QVERIFY(AnswerUntil(captions, [&] { return view->Panel(2)->Finished().size() == 2; }));
  for (int i : {0, 1, 3}) QCOMPARE(view->Panel(i)->Finished().size(), size_t{1});
  QCOMPARE(StoredTrainingRecords(home), size_t{5});

  // "Стоп" ends the current station's run; its question goes away unanswered.
  view->SetCurrent(1);
  w.Execute(cmd::kStartVerification);
  QVERIFY(WaitUntil([&] {
    for (QMessageBox* b : OpenBoxes())
      if (b->windowTitle().startsWith("Станция 2: ")) return true;
    return false;
  }));
  QVERIFY(w.Action(cmd::kStop)->isEnabled());
  w.Execute(cmd::kStop);
  QVERIFY(WaitUntil([&] { return view->Panel(1)->Finished().size() == 2; }));
  QVERIFY(!view->Panel(1)->Finished().back().stored);
  QVERIFY(WaitUntil([&] { return OpenBoxes().empty(); }));
  QCOMPARE(StoredTrainingRecords(home), size_t{5});

  // A wide window shows the panels side by side.
  w.resize(1500, 800);
  QVERIFY(WaitUntil([&] { return view->Tiled(); }));
  for (int i = 0; i < 4; ++i) QVERIFY(view->Panel(i)->isVisible());
  w.resize(900, 600);
  QVERIFY(WaitUntil([&] { return !view->Tiled(); }));
}

void StationsWindowTest::OneStationKeepsTheWindowAsItWas() {
  ProgramHome home;
  std::string error;
  const std::unique_ptr<CompositionRoot> root = CompositionRoot::Make({true, "", true}, &error);
  QVERIFY2(root, error.c_str());
  StationsWindow t(home, *root);
  QVERIFY(!t.w->Stations());
  QVERIFY(!t.w->StartAllAction());
  QVERIFY(!t.w->Monitor()->StationChoice());
  QVERIFY(t.w->Viewer()->isVisible());
}

void StationsWindowTest::ClashingStationsOfTheSettingsFileAreShownAndNotStarted() {
  // Real hardware, with no calculator anywhere: an empty folder of simulated ones.
  TempDir noDevices;
  qputenv("ZR3_HID_SIM_DIR", noDevices.path().string().c_str());
  ProgramHome home;
  // Two stations, neither naming its calculator.
  QVERIFY(home.Settings().WriteString("Station2", "Name", "У окна"));
  QVERIFY(home.Settings().WriteInt("Station2", "ComPln5", 2));
  std::string error;
  const std::unique_ptr<CompositionRoot> root = CompositionRoot::Make({}, &error);
  QVERIFY2(root, error.c_str());
  StationsWindow t(home, *root);
  qunsetenv("ZR3_HID_SIM_DIR");
  MainWindow& w = *t.w;
  StationsView* view = w.Stations();
  QVERIFY(view);
  QCOMPARE(view->Count(), 2);
  QCOMPARE(view->Panel(1)->Name(), std::string("У окна"));
  QCOMPARE(view->Number(1), 2);
  // The clash in a box of its own and in the monitor; both panels idle.
  const QString clash = QString::fromStdString(
      "Для станций «Станция 1» и «У окна» не указан вычислитель (ключ HidPath или HidSerial): "
      "одна станция может взять вычислитель другой.");
  QVERIFY(WaitUntil([&] {
    for (QMessageBox* b : OpenBoxes())
      if (b->text() == clash) return true;
    return false;
  }));
  QVERIFY(w.Monitor()->TextControl()->toPlainText().contains(clash));
  for (int i = 0; i < 2; ++i) {
    QVERIFY(view->Refused(i));
    QCOMPARE(view->Panel(i)->StatusControl(1012)->text(), QString(StationsView::kConflictStatus));
  }
  QCOMPARE(view->StartAll("Иванов И.И."), 0);
  QVERIFY(!view->Start(0, "Иванов И.И."));
  QVERIFY(!view->AnyBusy());
  for (QMessageBox* b : OpenBoxes()) Click(b, "OK");
}

// The README's picture: four stations side by side in the middle of their
// runs (real clock, each showing its pass, point and countdown), taken under
// scripts/screenshots.sh only.
void StationsWindowTest::FourStationsRunningForTheReadme() {
  if (qEnvironmentVariableIsEmpty("ZR3_SCREENSHOT_DIR")) QSKIP("scripts/screenshots.sh only");
  ProgramHome home;
  std::string error;
  const std::unique_ptr<CompositionRoot> root = CompositionRoot::Make({true, "", false, 4}, &error);
  QVERIFY2(root, error.c_str());
  StationsWindow t(home, *root);
  MainWindow& w = *t.w;
  StationsView* view = w.Stations();
  QVERIFY(view);
  w.setGeometry(0, 0, 1270, 780);
  QVERIFY(WaitUntil([&] { return view->Tiled(); }));
  w.StartAllAction()->trigger();
  std::vector<QString> captions;
  // Every station past its questions, its progress bar moving.
  QVERIFY(AnswerUntil(
      captions,
      [&] {
        if (!OpenBoxes().empty()) return false;
        for (int i = 0; i < 4; ++i) {
          QProgressBar* bar = view->Panel(i)->RunProgress();
          if (!bar->isVisibleTo(view->Panel(i)) || bar->value() <= bar->minimum()) return false;
        }
        return true;
      },
      120000));
  Settle(1500);
  QPixmap pm = w.screen()->grabWindow(0, w.frameGeometry().x(), w.frameGeometry().y(),
                                      w.frameGeometry().width(), w.frameGeometry().height());
  if (pm.isNull()) pm = w.grab();
  QVERIFY(pm.save(qEnvironmentVariable("ZR3_SCREENSHOT_DIR") + "/four-stations.png"));
  view->StopAll();
  QVERIFY(AnswerUntil(captions, [&] { return !view->AnyBusy(); }));
}

ZR3_WINDOW_SUITE(StationsWindowTest);

}  // namespace zr3::test

#include "StationsWindowTest.moc"
