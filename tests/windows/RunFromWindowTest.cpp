// Verifications started from the window against the in-process simulators
// (--simulate --fast): the lamps blink, the status line changes, the
// questions appear as boxes and are answered, the protocol appears in the
// browser; a faulty device fills the out-of-range window; "Стоп" ends a run
// with the calculator out of its verification mode.
#include <set>

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>
#include <QWebEnginePage>

#include "WindowTestSupport.h"
#include "storage/ResultsQuery.h"
#include "verification/StartupContext.h"
#include "windows/ExchangeMonitor.h"
#include "windows/MainWindow.h"
#include "windows/OutOfRangeWindow.h"
#include "windows/ReportViewer.h"
#include "windows/RunController.h"
#include "windows/StartDialogs.h"

namespace zr3::test {

namespace {

// Records the status line and the questions of one window, and answers
// every question "Да" (or OK) unless told to leave them open.
class Operator {
 public:
  explicit Operator(MainWindow& w) : w_(w) {
    QObject::connect(&w, &MainWindow::StatusTextChanged,
                     [this](int id, const QString& t) { texts[id].push_back(t); });
    QObject::connect(w.OutOfRange(), &OutOfRangeWindow::Shown,
                     [this](int rows) { outOfRangeShown = std::max(outOfRangeShown, rows); });
  }
  // Answers boxes until the run count reaches `runs`, or `stopAt` matches an open box.
  bool RunUntilFinished(size_t runs, const QString& stopAt = {}) {
    return WaitUntil([&] {
      for (QMessageBox* b : OpenBoxes()) {
        if (seen.empty() || seen.back() != b) {
          seen.push_back(b);
          questions.push_back(b->windowTitle() + " | " + b->text());
        }
        if (!stopAt.isEmpty() && b->text().startsWith(stopAt) && !stoppedAt.count(b)) {
          stoppedAt.insert(b);
          return true;
        }
        if (!Click(b, "Да")) Click(b, "OK");
      }
      return w_.Finished().size() >= runs;
    });
  }
  bool Saw(int id, const QString& prefix) const {
    auto it = texts.find(id);
    if (it == texts.end()) return false;
    for (const QString& t : it->second)
      if (t.startsWith(prefix)) return true;
    return false;
  }
  size_t Distinct(int id) const {
    auto it = texts.find(id);
    if (it == texts.end()) return 0;
    return QSet<QString>(it->second.begin(), it->second.end()).size();
  }

  std::map<int, std::vector<QString>> texts;
  std::vector<QString> questions;
  std::vector<QMessageBox*> seen;
  std::set<QMessageBox*> stoppedAt;
  int outOfRangeShown = 0;

 private:
  MainWindow& w_;
};


// A window on `root`: the training mode's own simulators (--simulate
// --fast), or a test bench.
struct TrainingWindow {
  TrainingWindow(ProgramHome& home, const CompositionRoot& root, bool training = false) {
    home.ChooseStandAndVerifier();
    ctx.Start({home.Path(), false, {}, training});
    MainWindowOptions o;
    o.root = &root;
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

QString PageText(ReportViewer* v) {
  QString text;
  bool done = false;
  v->page()->toPlainText([&](const QString& t) {
    text = t;
    done = true;
  });
  WaitUntil([&] { return done; });
  return text;
}

}  // namespace

class RunFromWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void SoundDeviceRunsFromTheWindowToItsProtocol();
  void FaultyDeviceFillsTheOutOfRangeWindow();
  void StopEndsTheRunWithTheCalculatorOutOfVerificationMode();
  void TrainingSaysSoEverywhereAndStoresInItsOwnFile();
};

void RunFromWindowTest::SoundDeviceRunsFromTheWindowToItsProtocol() {
  ProgramHome home;
  std::string error;
  const std::unique_ptr<CompositionRoot> root = CompositionRoot::Make({true, "", true}, &error);
  QVERIFY2(root, error.c_str());
  TrainingWindow t(home, *root);
  MainWindow& w = *t.w;
  Operator op(w);
  w.Execute(cmd::kStartVerification);
  QVERIFY(op.RunUntilFinished(1));

  const RunOutcome& r = w.Finished().at(0);
  QVERIFY(r.completed);
  QVERIFY(r.stored);
  QCOMPARE(r.verdict, std::string("ГОДЕН"));
  QCOMPARE(r.finalStatus, std::string("Операция успешно завершена!"));
  // The go-ahead came as a Yes/No box in the program's caption.
  QVERIFY(!op.questions.empty());
  QVERIFY2(op.questions.front().startsWith("Подтверждение выполнения | Подключен вычислитель"),
           qPrintable(op.questions.front()));
  // Status, operation and countdown texts went by; the last status stays.
  QCOMPARE(w.StatusControl(1012)->text(), QString("Поверка завершена: ГОДЕН"));
  QVERIFY(op.Distinct(1034) >= 3);
  QVERIFY(op.Saw(1032, "Осталось"));
  QVERIFY(op.Saw(1012, "Соединение"));
  QCOMPARE(w.StatusControl(1037)->text(), QString("Иванов И.И."));
  // Every lamp blinked; all are dark again once their 50 ms are over.
  for (Lamp l :
       {Lamp::kDeviceReceive, Lamp::kDeviceTransmit, Lamp::kStandReceive, Lamp::kStandTransmit})
    QVERIFY2(w.LampBlinks(l) > 0, qPrintable(w.Lamp(l)->accessibleName()));
  QVERIFY(WaitUntil(
      [&] { return !w.LampLit(Lamp::kDeviceReceive) && !w.LampLit(Lamp::kStandTransmit); }));
  QVERIFY(!w.Busy());
  QVERIFY(w.Action(cmd::kStartVerification)->isEnabled());
  QVERIFY(!w.Action(cmd::kStop)->isEnabled());
  // The exchange went to the monitor.
  const std::string log = w.Monitor()->Log().Text();
  QVERIFY(log.find("Прибор") != std::string::npos);
  QVERIFY(log.find("ПЛН5") != std::string::npos);
  // The protocol is in the browser, and the file menu acts on it.
  QVERIFY(WaitUntil([&] {
    return w.Viewer()->url().toLocalFile().endsWith("Report.htm") && w.Viewer()->PageLoaded();
  }));
  QVERIFY(PageText(w.Viewer()).contains("ГОДЕН"));
  QVERIFY(w.Action(cmd::kPrint)->isEnabled());
  QVERIFY(w.Viewer()->CurrentReportText().find("ГОДЕН") != std::string::npos);
  QCOMPARE(w.Runs().RunRecords().size(), size_t{1});
}

void RunFromWindowTest::FaultyDeviceFillsTheOutOfRangeWindow() {
  ProgramHome home;
  sim::CalculatorOptions o;
  o.model = 3;  // its connector prompt holds the run after the temperature points
  o.scenario = "drift-both-points";
  TestBench bench(o);
  TrainingWindow t(home, bench);
  MainWindow& w = *t.w;
  Operator op(w);
  w.Execute(cmd::kStartVerification);
  QVERIFY(op.RunUntilFinished(1, "Отключите соединители"));
  // Both points of channel t1 were out of range: the window lists them.
  QVERIFY(w.OutOfRange()->isVisible());
  QTreeWidget* rows = w.OutOfRange()->Rows();
  QVERIFY(rows->topLevelItemCount() >= 2);
  QCOMPARE(rows->topLevelItem(0)->text(0), QString("1"));
  QVERIFY2(rows->topLevelItem(0)->text(1).startsWith("t1"),
           qPrintable(rows->topLevelItem(0)->text(1)));
  QVERIFY(op.outOfRangeShown >= 2);
  QVERIFY(op.RunUntilFinished(1));
  const RunOutcome& r = w.Finished().at(0);
  QVERIFY(r.completed);
  QCOMPARE(r.verdict, std::string("НЕ ГОДЕН"));
  QVERIFY(WaitUntil([&] { return w.Viewer()->PageLoaded() && w.Viewer()->ShowsReport(); }));
  QVERIFY(PageText(w.Viewer()).contains("НЕ ГОДЕН"));
}

// --simulate is training throughout: title, status line, protocol page, and
// a record that lands in the training file, never in the real one.
void RunFromWindowTest::TrainingSaysSoEverywhereAndStoresInItsOwnFile() {
  ProgramHome home;
  TestBench bench;
  TrainingWindow t(home, bench, true);
  MainWindow& w = *t.w;
  QVERIFY2(w.windowTitle().endsWith("УЧЕБНЫЙ РЕЖИМ"), qPrintable(w.windowTitle()));
  auto* mark = w.findChild<QLabel*>("TrainingMark");
  QVERIFY(mark && mark->isVisible());
  QCOMPARE(mark->text(), QString("УЧЕБНЫЙ РЕЖИМ"));
  QCOMPARE(QString::fromStdString(w.Results().File().Path()),
           QString::fromStdString((home / "PDB-training.sqlite").string()));
  Operator op(w);
  w.Execute(cmd::kStartVerification);
  QVERIFY(op.RunUntilFinished(1));
  QVERIFY(w.Finished().at(0).stored);
  QVERIFY(WaitUntil([&] { return w.Viewer()->PageLoaded() && w.Viewer()->ShowsReport(); }));
  QVERIFY(PageText(w.Viewer()).contains("УЧЕБНЫЙ РЕЖИМ"));
  QVERIFY(!std::filesystem::exists(home / "PDB.sqlite"));
  std::vector<ResultsRecord> rows;
  QVERIFY(w.Results().ReadResults(ResultsQuery::All(), rows, nullptr));
  QCOMPARE(rows.size(), size_t{1});
}

void RunFromWindowTest::StopEndsTheRunWithTheCalculatorOutOfVerificationMode() {
  ProgramHome home;
  sim::CalculatorOptions o;
  o.model = 3;  // pressure inputs: a prompt comes while the device is in verification mode
  TestBench bench(o);
  TrainingWindow t(home, bench);
  MainWindow& w = *t.w;
  Operator op(w);
  w.Execute(cmd::kStartVerification);
  QVERIFY(op.RunUntilFinished(1, "Отключите соединители"));
  QVERIFY(w.Busy());
  QVERIFY(w.Action(cmd::kStop)->isEnabled());
  QVERIFY(!w.Action(cmd::kStartVerification)->isEnabled());
  QVERIFY(bench.calc.VerificationMode() != 0);
  w.Execute(cmd::kStop);
  // The open box went away unanswered and the run ended on its own.
  QVERIFY(WaitUntil([&] { return !w.Finished().empty(); }));
  QVERIFY(OpenBoxes().empty() || WaitUntil([] { return OpenBoxes().empty(); }));
  QVERIFY(!w.Finished().front().completed);
  QCOMPARE(bench.calc.VerificationMode(), 0);
  QVERIFY(WaitUntil([&] { return !w.Busy(); }));
  QVERIFY(w.Action(cmd::kStartVerification)->isEnabled());
}

ZR3_WINDOW_SUITE(RunFromWindowTest);

}  // namespace zr3::test

#include "RunFromWindowTest.moc"
