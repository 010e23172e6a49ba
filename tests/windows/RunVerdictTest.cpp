// What the operator sees of a run in the window: where the run is (pass,
// point, the wait counting down) in the status line and as a progress bar,
// and after it the verdict as a banner above the protocol, the status line
// naming it, the out-of-range rows still listed, columns wide enough for
// their texts.
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

#include "WindowTestSupport.h"
#include "verification/StartupContext.h"
#include "windows/MainWindow.h"
#include "windows/OutOfRangeWindow.h"
#include "windows/ReportViewer.h"
#include "windows/StartDialogs.h"

namespace zr3::test {

namespace {

struct BenchWindow {
  BenchWindow(ProgramHome& home, const CompositionRoot& root) {
    home.ChooseStandAndVerifier();
    ctx.Start({home.Path(), false, {}, false});
    MainWindowOptions o;
    o.root = &root;
    o.probePorts = false;
    o.startupDelayMs = 0;
    w = std::make_unique<MainWindow>(ctx, o);
    w->SetStartDialogs(std::make_unique<NoStartDialogs>());
    w->show();
    WaitUntil([&] { return w->StartupDone() && w->Viewer()->PageLoaded(); });
  }
  // Starts a run and answers every box "Да" / "OK" until it has finished.
  bool RunToTheEnd() {
    const size_t before = w->Finished().size();
    w->Execute(cmd::kStartVerification);
    return WaitUntil([&] {
      for (QMessageBox* b : OpenBoxes())
        if (!Click(b, "Да")) Click(b, "OK");
      return w->Finished().size() > before;
    });
  }
  StartupContext ctx;
  std::unique_ptr<MainWindow> w;
};

}  // namespace

class RunVerdictTest : public QObject {
  Q_OBJECT
 private slots:
  void VerdictBannerAndStatusLineNameTheOutcome();
  void ProgressShowsPassPointAndCountdown();
  void OutOfRangeRowsStayAfterTheRunAndFitTheirColumns();
};

void RunVerdictTest::VerdictBannerAndStatusLineNameTheOutcome() {
  struct Case {
    const char* scenario;
    const char* verdict;
    bool passed;
    const char* failedName;  // in the banner; nullptr: none
  } cases[] = {
      {"sound", "ГОДЕН", true, nullptr},
      {"drift-both-points", "НЕ ГОДЕН", false, "t1"},
  };
  for (const Case& c : cases) {
    ProgramHome home;
    sim::CalculatorOptions o;
    o.scenario = c.scenario;
    TestBench bench(o);
    BenchWindow b(home, bench);
    MainWindow& w = *b.w;
    QVERIFY(!w.VerdictBanner()->isVisible());
    QVERIFY(b.RunToTheEnd());
    QCOMPARE(QString::fromStdString(w.Finished().back().verdict), QString(c.verdict));
    QLabel* banner = w.VerdictBanner();
    QVERIFY2(banner->isVisible(), c.scenario);
    QVERIFY2(banner->text().startsWith(QString(c.verdict) + "   №10-000001"),
             qPrintable(banner->text()));
    QCOMPARE(banner->property("passed").toBool(), c.passed);
    QVERIFY(banner->styleSheet().contains(c.passed ? "#1E7B34" : "#B00020"));
    if (c.failedName) {
      QVERIFY2(banner->text().contains(QString("Вне допуска: ") + c.failedName),
               qPrintable(banner->text()));
    } else {
      QVERIFY(!banner->text().contains("Вне допуска"));
    }
    // The banner stands above the report.
    QVERIFY(banner->geometry().bottom() <= w.Viewer()->geometry().top());
    QCOMPARE(w.StatusControl(1012)->text(), QString("Поверка завершена: ") + c.verdict);
    // The next start takes the banner away until its own verdict.
    b.w->Execute(cmd::kStartVerification);
    QVERIFY(!banner->isVisible());
    QVERIFY(WaitUntil([&] {
      for (QMessageBox* m : OpenBoxes())
        if (!Click(m, "Да")) Click(m, "OK");
      return w.Finished().size() == 2;
    }));
    QVERIFY(banner->isVisible());
  }
}

void RunVerdictTest::ProgressShowsPassPointAndCountdown() {
  ProgramHome home;
  sim::CalculatorOptions o;
  o.scenario = "fail-pass12";  // two passes
  TestBench bench(o);
  BenchWindow b(home, bench);
  MainWindow& w = *b.w;
  QProgressBar* bar = w.RunProgress();
  QStringList seen;
  int fullest = 0;
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
    if (!seen.contains(bar->format().section(':', 0, 0))) seen << bar->format().section(':', 0, 0);
    if (bar->maximum() > 1) fullest = std::max(fullest, v * 100 / bar->maximum());
  });
  QVERIFY(b.RunToTheEnd());
  for (const char* where : {"Проход 1 из 3, точка 1", "Проход 1 из 3, точка 2",
                            "Проход 2 из 3, точка 1", "Проход 2 из 3, точка 2"})
    QVERIFY2(seen.contains(where), qPrintable(seen.join(" | ")));
  QVERIFY(!seen.contains("Проход 3 из 3, точка 1"));
  // The bar fills as a wait counts down, and is empty again after the run.
  QVERIFY2(fullest >= 50, qPrintable(QString::number(fullest)));
  QVERIFY(bar->format().isEmpty());
  QCOMPARE(bar->value(), 0);
}

void RunVerdictTest::OutOfRangeRowsStayAfterTheRunAndFitTheirColumns() {
  ProgramHome home;
  sim::CalculatorOptions o;
  o.scenario = "drift-both-points";
  TestBench bench(o);
  BenchWindow b(home, bench);
  MainWindow& w = *b.w;
  QVERIFY(b.RunToTheEnd());
  OutOfRangeWindow* oor = w.OutOfRange();
  QVERIFY(oor->isVisible());
  QTreeWidget* rows = oor->Rows();
  QVERIFY(rows->topLevelItemCount() >= 2);
  const QFontMetrics fm(rows->font());
  for (int c = 0; c < rows->columnCount(); ++c) {
    int widest = rows->header()->sectionSizeHint(c);
    for (int r = 0; r < rows->topLevelItemCount(); ++r)
      widest = std::max(widest, fm.horizontalAdvance(rows->topLevelItem(r)->text(c)));
    QVERIFY2(rows->columnWidth(c) >= widest,
             qPrintable(
                 QString("column %1: %2 < %3").arg(c).arg(rows->columnWidth(c)).arg(widest)));
  }
}

ZR3_WINDOW_SUITE(RunVerdictTest);

}  // namespace zr3::test

#include "RunVerdictTest.moc"
