#pragma once
// "Архивные отчеты": stored records found by serial and/or print-date range
// of the current mode, listed with ticks; "Отчет" builds the protocols of
// the ticked ones and hands page and records to the main window. Modeless,
// created once and hidden/shown; the criteria persist in the profile.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/ProfileStore.h"
#include "app/ProgramSettings.h"
#include "reports/ArchiveSearch.h"
#include "storage/ResultsRecord.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QTableWidget;

namespace zr3 {

class ReportHeader;
class ResultsStore;

// Shows a page of stored records: the page text and the records it was
// built from (the main window's report records; it sets its flag).
using ShowRecordsPage =
    std::function<void(const std::string& page, const std::vector<ResultsRecord>& records)>;

class ArchiveSearchDialog : public QDialog {
  Q_OBJECT
 public:
  ArchiveSearchDialog(CProfileStore& store, ResultsStore& results, int mode,
                      const ProgramSettings& settings, const ReportHeader& header,
                      ShowRecordsPage show, QWidget* parent = nullptr);

  // Runs "Найти"; "Отчет".
  void Search();
  void ShowTicked();
  const std::vector<ResultsListEntry>& Found() const { return found_; }
  // "Выгрузить в ФГИС «Аршин»...": the ticked records go to `export`
  // (the button shows only once it is set: the exporter was found).
  void SetArshinExport(std::function<void(const std::vector<ResultsRecord>&)> exportRecords);
  void ExportTicked();
  // Where the storage's log lines go (damaged rows left out of a report).
  void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

  void accept() override {}  // Enter neither searches nor closes
  void reject() override { hide(); }

 private:
  ArchiveSearchCriteria Criteria() const;
  void FillVerdicts();
  std::vector<ResultsRecord> TickedRecords();

  CProfileStore& store_;
  ResultsStore& results_;
  int mode_;
  const ProgramSettings& settings_;
  const ReportHeader& header_;
  ShowRecordsPage show_;
  std::function<void(const std::string&)> log_;
  std::function<void(const std::vector<ResultsRecord>&)> export_;
  class QPushButton* arshin_ = nullptr;
  std::vector<ResultsListEntry> found_;
  int lastChanged_ = -1;

  QCheckBox* useSerial_;
  QLineEdit* serial_;
  QCheckBox* useDates_;
  QDateEdit* from_;
  QDateEdit* to_;
  QTableWidget* list_;
  QCheckBox* all_;
};

}  // namespace zr3
