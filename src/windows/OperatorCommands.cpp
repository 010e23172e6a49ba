#include "windows/OperatorCommands.h"

#include "app/ProfileStore.h"
#include "app/Settings.h"
#include "export/ArshinExport.h"
#include "storage/ResultsQuery.h"
#include "verification/ProductionLink.h"
#include "verification/StartupContext.h"
#include "windows/AcceptanceControlWindow.h"
#include "windows/ArchiveSearchDialog.h"
#include "windows/ArshinParametersDialog.h"
#include "windows/CommandTable.h"
#include "windows/DialogSupport.h"
#include "windows/MainWindow.h"
#include "windows/ProtocolListDialog.h"
#include "windows/ReportDataWindow.h"
#include "windows/ReportViewer.h"
#include "windows/RunController.h"
#include "windows/SettingsDialog.h"
#include "windows/WindowSink.h"

namespace zr3 {

OperatorCommands::OperatorCommands(MainWindow& window, StartupContext& ctx)
    : w_(window), ctx_(ctx) {
  ReportHeader& header = ctx_.Header();
  header.SetDefaultEquipment();
  header.WriteDefaultHeaderFile(ctx_.WorkFolder(), &w_.Bridge());
  ctx_.LoadReportHeader(&w_.Bridge());

  passports_ = std::make_unique<PassportPrintingCommand>(&w_, ctx_, w_.Runs());

  archive_ = new ArchiveSearchDialog(
      AppProfile(), w_.Results(), ctx_.Mode(), ctx_.Settings(), ctx_.Header(),
      [this](const std::string& page, const std::vector<ResultsRecord>& records) {
        // Stored records, not the run: the run's verdict banner goes.
        w_.ClearVerdict();
        w_.Viewer()->ShowReport(ctx_.ReportPath(), page);
        SetReportRecords(records);
      },
      &w_);
  archive_->SetLog([this](const std::string& line) { w_.Bridge().OnLog(line + "\r\n"); });
  if (passports_->ExporterFound())
    archive_->SetArshinExport([this](const std::vector<ResultsRecord>& records) {
      DialogReports reporter(archive_,
                             [this](const std::string& line) { w_.Bridge().OnLog(line + "\r\n"); });
      passports_->ExportRecords(records, w_.Results(), &reporter, archive_);
    });
  archive_->hide();
  reportData_ = new ReportDataWindow(
      AppProfile(), w_.VerifierNames(), Targets(), [this] { return ReportRecords(); },
      [this](const std::string& page) { w_.Viewer()->ShowWrittenReport(ctx_.ReportPath(), page); },
      &w_);
  reportData_->hide();

  w_.SetCommandHandler(cmd::kProgramSettings, [this] { Settings(); });
  w_.SetCommandHandler(cmd::kArshinParameters, [this] {
    ArshinParametersDialog d(ctx_.ProgramDir() / kArshinFolder / kArshinParametersFile, &w_);
    // The new values apply at once.
    if (d.exec() == QDialog::Accepted) passports_->ReloadParameters();
  });
  w_.SetCommandHandler(cmd::kChooseVerifier, [this] { w_.ChooseVerifier(false, {}); });
  w_.SetCommandHandler(cmd::kEditVerifiers, [this] { w_.ChooseVerifier(true, {}); });
  w_.SetCommandHandler(cmd::kConditions, [this] { w_.EditConditions(); });
  w_.SetCommandHandler(cmd::kArchiveReports, [this] { ShowArchiveSearch(); });
  w_.SetCommandHandler(cmd::kProtocolList, [this] { ProtocolList(); });
  w_.SetCommandHandler(cmd::kStatistics, [this] { Statistics(); });
  w_.SetCommandHandler(cmd::kReportData, [this] { ToggleReportData(); });
  w_.SetCommandHandler(cmd::kAcceptanceControl, [this] { AcceptanceControl(); });
  w_.SetCommandHandler(cmd::kPassportPrinting, [this] { PassportPrinting(); });
}

ReportDataTargets OperatorCommands::Targets() const {
  ReportDataTargets t;
  t.results = &w_.Results();
  if (ProductionLink* link = w_.Runs().Production())
    t.sendToProduction = [link](const std::vector<ResultsRecord>& records,
                                const std::vector<std::vector<HistoryRow>>& history) {
      link->StoreReportData(records, history);
    };
  t.reporter = &w_.Bridge();
  t.header = &ctx_.Header().Equipment();
  t.useHeader = ctx_.Settings().useRostestHeader != 0;
  t.reportPath = ctx_.ReportPath();
  t.author = [this] { return w_.Verifier(); };
  return t;
}

void OperatorCommands::TargetsChanged() {
  if (reportData_) reportData_->Targets() = Targets();
}

std::vector<ResultsRecord>* OperatorCommands::ReportRecords() {
  // A null result means that no report has been shown yet, which differs from a report with an
  // empty record list.
  return reportRecordsShown_ ? &reportRecords_ : nullptr;
}

void OperatorCommands::SetReportRecords(std::vector<ResultsRecord> records) {
  reportRecords_ = std::move(records);
  reportRecordsShown_ = true;
  if (reportData_ && reportData_->isVisible()) reportData_->ShowRecordValues();
}

bool OperatorCommands::ReportDataVisible() const { return reportData_ && reportData_->isVisible(); }

void OperatorCommands::RunFinished(const RunOutcome& outcome,
                                   const std::vector<ResultsRecord>& runRecords) {
  if (!outcome.stored || runRecords.empty()) return;
  // The run's copy was taken before it was written; the stored row (with the
  // index a later change of its data is written under) comes from the file.
  const ResultsRecord& run = runRecords.back();
  std::vector<ResultsRecord> rows;
  if (w_.Results().File().IsOpen() &&
      w_.Results().ReadResults(ResultsQuery::ReadBack(run.Serial(), run.date), rows,
                               &w_.Bridge()) &&
      !rows.empty())
    SetReportRecords({rows.front()});
}

void OperatorCommands::Settings() {
  SettingsDialog d(ctx_.Settings(), AppProfile(), ctx_.ProgramDir(), w_.Results(), ctx_.Header(),
                   &w_.Bridge(), &w_);
  if (d.exec() != QDialog::Accepted) return;
  // The results file may be another one now (or none): its verifier list,
  // and the report data window's targets (work folder, header switch).
  w_.ResultsChanged();
  TargetsChanged();
}

void OperatorCommands::ShowArchiveSearch() {
  if (!archive_) return;
  if (archive_->isHidden()) archive_->show();
  archive_->raise();
  archive_->activateWindow();
}

void OperatorCommands::ProtocolList() {
  // Taken once, so the page is shown under the same report path that the command was given.
  const ReportDataTargets targets = Targets();
  ProtocolListOutcome o =
      RunProtocolListCommand(&w_, AppProfile(), w_.VerifierNames(),
                             ctx_.Settings().useBarCodeScanner != 0, w_.Results(), targets);
  // Without a shown page the previous serial numbers and report records are kept.
  if (!o.shown) return;
  passportSerials_ = o.serials;
  SetReportRecords(std::move(o.records));
  w_.Viewer()->ShowWrittenReport(targets.reportPath, o.page);
}

void OperatorCommands::Statistics() {
  if (!w_.Results().File().IsOpen()) return;
  // One window, on the results file open now; a file opened since gives a
  // new one.
  if (statistics_ && statistics_->property("resultsPath").toString() !=
                         QString::fromStdString(w_.Results().File().Path())) {
    statistics_->close();
    statistics_->deleteLater();
    statistics_ = nullptr;
  }
  if (!statistics_) {
    std::vector<std::vector<std::string>> names(2);
    for (int mode = 0; mode < 2; ++mode)
      w_.Results().ReadVerifierNames(names[static_cast<size_t>(mode)], mode);
    statistics_ =
        new StatisticsWindow(w_.Results().File().Path(), ctx_.Mode(), std::move(names), &w_);
    statistics_->setProperty("resultsPath", QString::fromStdString(w_.Results().File().Path()));
    statistics_->setAttribute(Qt::WA_DeleteOnClose);
    statistics_->Recompute();
  }
  statistics_->show();
  statistics_->raise();
  statistics_->activateWindow();
}

void OperatorCommands::ToggleReportData() {
  if (!reportData_) return;
  const bool show = !reportData_->isVisible();
  reportData_->setVisible(show);
  WriteSetting(AppProfile(), settings::kReportPropertiesShow, show ? 1 : 0);
}

void OperatorCommands::AcceptanceControl() { RunAcceptanceControlCommand(&w_, w_.Results()); }

void OperatorCommands::PassportPrinting() {
  // Returns once the run's job has started; its end comes as
  // PassportPrintingCommand::Finished.
  passports_->Run(passportSerials_, w_.Results(), &w_.Bridge());
}

}  // namespace zr3
