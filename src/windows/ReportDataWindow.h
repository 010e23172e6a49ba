#pragma once
// "Данные отчета": a small modeless window beside the main window that
// changes verifier, date, maker and periodical flag of the records of the
// shown page ("Обновить отчет"), stores them in both databases and redraws
// the page. Created hidden at start; its placement and maker persist.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/ProfileStore.h"
#include "reports/ReportData.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;

namespace zr3 {

class ReportDataWindow : public QDialog {
  Q_OBJECT
 public:
  // The main window's report records, or null while no page of stored
  // records is shown (report-records flag clear).
  using CurrentRecords = std::function<std::vector<ResultsRecord>*()>;
  // Navigates the viewer to the rewritten report page.
  using ShowPage = std::function<void(const std::string& page)>;

  // `verifiers`: the verifier names of the current mode (read when the
  // window is first shown). `targets` names the databases, header and report
  // path; a null reporter shows failures over this window.
  ReportDataWindow(CProfileStore& store, const std::vector<std::string>& verifiers,
                   ReportDataTargets targets, CurrentRecords records, ShowPage show,
                   QWidget* parent = nullptr);

  // "Обновить отчет". False when nothing was shown to change.
  bool UpdateReport();
  // The fields take the values of the first shown record (its verifier,
  // print date and maker): what the operator sees is what is stored.
  void ShowRecordValues();
  // The targets may change while the program runs (results file reopened,
  // production database connected).
  ReportDataTargets& Targets() { return targets_; }

  void accept() override { UpdateReport(); }  // Enter: the default button
  void reject() override { hide(); }          // Esc hides

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SavePlacement();

  CProfileStore& store_;
  const std::vector<std::string>& verifiers_;
  ReportDataTargets targets_;
  CurrentRecords records_;
  ShowPage show_;
  bool initialised_ = false;
  bool filled_ = false;
  QComboBox* verifier_;
  QDateTimeEdit* date_;
  QComboBox* maker_;
  QCheckBox* periodical_;
};

}  // namespace zr3
