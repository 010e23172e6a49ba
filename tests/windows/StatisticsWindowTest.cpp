// The statistics window on a real results file: the figures computed by
// the worker reach the charts, a filter change is computed again without
// holding the window, every chart's data and picture are saved.
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <cmath>

#include "StatisticsFile.h"
#include "WindowTestSupport.h"
#include "app/Cp1251.h"
#include "windows/StatisticsWindow.h"

namespace zr3::test {

namespace {

template <typename T>
T* SeriesOf(QChartView* view, int n = 0) {
  int seen = 0;
  for (QAbstractSeries* s : view->chart()->series())
    if (auto* t = qobject_cast<T*>(s); t && seen++ == n) return t;
  return nullptr;
}

}  // namespace

class StatisticsWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void ChartsShowTheWorkersFigures();
};

void StatisticsWindowTest::ChartsShowTheWorkersFigures() {
  TempDir dir;
  constexpr int kDevices = 240;
  QCOMPARE(WriteStatisticsFile(dir.path(), kDevices), kDevices);
  const std::filesystem::path file = ResultsFile::ResultsPath(dir.path());
  // The same figures, computed here on the test's own connection.
  ResultsStore db;
  QVERIFY(db.File().Open(file.string(), false, nullptr));
  StatisticsFilter march;
  march.from = SystemTime::Make(2026, 3, 1);
  march.to = SystemTime::Make(2026, 3, 31);
  VerificationStatistics expected;
  QVERIFY(ComputeStatistics(db, march, true, expected, nullptr));
  QCOMPARE(expected.devices, int64_t{kDevices});

  StatisticsWindow w(file, 0, {{"Петров П.П.", "Сидоров С.С."}, {}});
  w.SetPeriod(march.from, march.to);
  w.show();
  w.Recompute();
  QVERIFY(w.Busy());  // the window's thread went on
  QVERIFY(WaitUntil([&] { return !w.Busy() && w.Shown().devices == kDevices; }));
  QCOMPARE(w.Shown().failed, expected.failed);

  // The distribution and control chart of t1 ТВ1 т.1 (the first quantity).
  w.ChooseQuantity(0);
  const QuantityStatistics* q = w.ChosenQuantity();
  QVERIFY(q);
  QCOMPARE(QString::fromStdString(q->Label()), QStringLiteral("t1 ТВ1 т.1"));
  const QuantityStatistics& e = *expected.Find(kMainTablePoint1, 0, 0);
  auto* bars = SeriesOf<QBarSeries>(w.View(StatisticsWindow::kHistogram));
  QVERIFY(bars && bars->count() == 1);
  QBarSet* set = bars->barSets().front();
  QCOMPARE(set->count(), QuantityStatistics::kBins + 2);
  for (int b = 0; b < set->count(); ++b)
    QCOMPARE(set->at(b), static_cast<qreal>(e.histogram[static_cast<size_t>(b)]));
  auto* points = SeriesOf<QLineSeries>(w.View(StatisticsWindow::kControl), 0);
  QVERIFY(points);
  QCOMPARE(points->count(), kDevices);
  for (int i = 0; i < kDevices; ++i)
    QCOMPARE(static_cast<float>(points->at(i).y()), e.samples[static_cast<size_t>(i)]);
  QCOMPARE(points->objectName(), QStringLiteral("Devices"));
  auto* mean = SeriesOf<QLineSeries>(w.View(StatisticsWindow::kControl), 1);
  auto* upper = SeriesOf<QLineSeries>(w.View(StatisticsWindow::kControl), 2);
  QVERIFY(mean && upper);
  QVERIFY(std::abs(mean->at(0).y() - e.Mean()) < 1e-9);
  QVERIFY(std::abs(upper->at(1).y() - (e.Mean() + 3 * e.StandardDeviation())) < 1e-9);

  // The Pareto chart: the failed parameters, most first.
  auto* failures = SeriesOf<QBarSeries>(w.View(StatisticsWindow::kFailures));
  QVERIFY(failures);
  QBarSet* failed = failures->barSets().front();
  QCOMPARE(failed->count(), static_cast<int>(expected.failures.size()));
  for (int i = 0; i < failed->count(); ++i)
    QCOMPARE(failed->at(i), static_cast<qreal>(expected.failures[static_cast<size_t>(i)].devices));

  // Every chart's data and picture.
  for (int c = 0; c < StatisticsWindow::kChartCount; ++c) {
    const auto chart = static_cast<StatisticsWindow::Chart>(c);
    const std::filesystem::path csv = dir / ("chart" + std::to_string(c) + ".csv");
    const std::filesystem::path png = dir / ("chart" + std::to_string(c) + ".png");
    QVERIFY(w.SaveCsv(chart, csv));
    QCOMPARE(ReadFileBytes(csv), cp1251::FromUtf8(w.CsvOf(chart)));
    QVERIFY(w.SavePng(chart, png));
    QImage image(QString::fromStdString(png.string()));
    QVERIFY(!image.isNull() && image.width() > 100);
  }
  QCOMPARE(w.CsvOf(StatisticsWindow::kControl), ControlChartCsv(expected, e));
  QCOMPARE(w.CsvOf(StatisticsWindow::kVerifiers), VerifiersCsv(expected));
  QCOMPARE(w.CsvOf(StatisticsWindow::kDays), DaysCsv(expected));

  // A filter change: one verifier's devices.
  auto* verifier = w.findChild<QComboBox*>(QStringLiteral("Verifier"));
  QVERIFY(verifier);
  verifier->setCurrentText(QStringLiteral("Сидоров С.С."));
  QVERIFY(WaitUntil([&] { return !w.Busy() && w.Shown().devices == kDevices / 3; }));
  QCOMPARE(w.Shown().verifiers.size(), size_t{1});
  // The acceptance-control mode has no records here.
  auto* mode = w.findChild<QComboBox*>(QStringLiteral("Mode"));
  mode->setCurrentIndex(1);
  QVERIFY(WaitUntil([&] { return !w.Busy() && w.Shown().devices == 0; }));
  QVERIFY(!w.ChosenQuantity());
}

ZR3_WINDOW_SUITE(StatisticsWindowTest);

}  // namespace zr3::test

#include "StatisticsWindowTest.moc"
