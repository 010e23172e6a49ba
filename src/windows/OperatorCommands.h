#pragma once
// The main window's commands that open the operator's dialogs and tool
// windows (settings, verifier lists, conditions, archive search, protocol
// list, report data, acceptance control, passport printing), registered on
// the window as its command handlers, and the window state they share: the
// report header read at start-up, the records the shown page was built from (the report
// records, valid only while the flag is set) and the serial numbers for the
// passport list.
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reports/ReportData.h"
#include "storage/ResultsRecord.h"
#include "verification/RunOutcome.h"
#include "windows/ArchiveSearchDialog.h"
#include "windows/PassportPrintingCommand.h"
#include "windows/ReportDataWindow.h"
#include "windows/StatisticsWindow.h"

namespace zr3 {

class MainWindow;
class StartupContext;
struct RunOutcome;

class OperatorCommands {
 public:
  // Start-up steps of the window: the header's default lines, set1.ini
  // written once, the header file read; the archive search and report data
  // windows created hidden; the handlers registered on `window`.
  OperatorCommands(MainWindow& window, StartupContext& ctx);
  OperatorCommands(const OperatorCommands&) = delete;
  OperatorCommands& operator=(const OperatorCommands&) = delete;

  // The results file was (re)opened or the production database connected:
  // the report data window changes records there from now on.
  void TargetsChanged();
  // A run ended: a stored record becomes the report records.
  void RunFinished(const RunOutcome& outcome, const std::vector<ResultsRecord>& runRecords);

  // Where the report data changes go, as things stand now.
  ReportDataTargets Targets() const;
  // The report records, or nullptr while the flag is clear.
  std::vector<ResultsRecord>* ReportRecords();
  const std::vector<uint32_t>& PassportSerials() const { return passportSerials_; }
  ArchiveSearchDialog* ArchiveSearch() const { return archive_; }
  ReportDataWindow* ReportData() const { return reportData_; }
  PassportPrintingCommand& Passports() const { return *passports_; }
  bool ReportDataVisible() const;

 private:
  void Settings();
  void ShowArchiveSearch();
  void ProtocolList();
  void ToggleReportData();
  void AcceptanceControl();
  void PassportPrinting();
  void Statistics();
  void SetReportRecords(std::vector<ResultsRecord> records);

  MainWindow& w_;
  StartupContext& ctx_;
  std::vector<ResultsRecord> reportRecords_;
  bool reportRecordsShown_ = false;
  std::vector<uint32_t> passportSerials_;
  QPointer<ArchiveSearchDialog> archive_;
  QPointer<ReportDataWindow> reportData_;
  QPointer<StatisticsWindow> statistics_;
  std::unique_ptr<PassportPrintingCommand> passports_;
};

}  // namespace zr3
