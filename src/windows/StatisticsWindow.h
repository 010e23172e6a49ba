#pragma once
// "Статистика поверок": the statistics of the results file over a period,
// a mode, a model and a verifier (reports/VerificationStatistics.h). Each
// filter change is computed by a worker thread with its own connection to
// the file; the window keeps answering and shows the newest result when it
// arrives. Charts: the distribution of the chosen quantity's positions in
// its range, its control chart (one point per device, the mean and ±3σ),
// the failed parameters (Pareto), the devices per day and per verifier.
// Each chart is saved as PNG, its data as CSV (Windows-1251).
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "reports/VerificationStatistics.h"

class QChart;
class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QTabWidget;
class QTimer;

namespace zr3 {

class StatisticsWindow : public QWidget {
  Q_OBJECT
 public:
  enum Chart { kHistogram, kControl, kFailures, kDays, kVerifiers, kChartCount };

  // `verifiers`: the names of each mode (0 verification, 1 acceptance
  // control) for the filter's list.
  StatisticsWindow(std::filesystem::path resultsPath, int mode,
                   std::vector<std::vector<std::string>> verifiers, QWidget* parent = nullptr);
  ~StatisticsWindow() override;

  // The filter as the controls hold it.
  StatisticsFilter Filter() const;
  void SetPeriod(const SystemTime& from, const SystemTime& to);
  // Starts a computation of the current filter (a running one is dropped).
  void Recompute();
  // A computation is running.
  bool Busy() const { return running_ > 0; }
  // The statistics shown (empty before the first result).
  const VerificationStatistics& Shown() const { return shown_; }
  // The quantity the distribution and control chart show (null: none).
  const QuantityStatistics* ChosenQuantity() const;
  void ChooseQuantity(int row);
  // A chart as drawn for the current figures.
  QChartView* View(Chart chart);
  void ShowChart(Chart chart);

  // Writes one chart's picture or data; false after a message box.
  bool SavePng(Chart chart, const std::filesystem::path& path);
  bool SaveCsv(Chart chart, const std::filesystem::path& path);
  std::string CsvOf(Chart chart) const;

 private:
  void Show(VerificationStatistics stats);
  void FillQuantities();
  void DrawQuantityCharts();
  // The control chart holds a point per device: drawn when it is looked at.
  void DrawControlChart();
  void DrawFailures();
  void DrawThroughput();
  void FillVerifiers();
  Chart CurrentChart() const;

  std::filesystem::path path_;
  std::vector<std::vector<std::string>> verifierLists_;
  QDateEdit* from_;
  QDateEdit* to_;
  QComboBox* mode_;
  QComboBox* model_;
  QComboBox* verifier_;
  QLabel* summary_;
  QLabel* quantityLine_;
  QListWidget* quantities_;
  QTabWidget* tabs_;
  QTimer* debounce_;
  QChartView* views_[kChartCount] = {};
  VerificationStatistics shown_;
  // Each computation's stop flag; the newest is the only one shown.
  std::shared_ptr<std::atomic<bool>> cancel_;
  uint64_t generation_ = 0;
  int running_ = 0;
  bool controlDrawn_ = false;
  std::shared_ptr<bool> alive_;
};

}  // namespace zr3
