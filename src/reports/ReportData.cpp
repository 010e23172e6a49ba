#include "reports/ReportData.h"

#include <optional>

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "storage/ProductionDatabase.h"
#include "storage/ProductionQueue.h"
#include "storage/ResultsStore.h"

namespace zr3 {

namespace {

constexpr const char* kMySqlError = "Ошибка при работе с базой данных MySQL: ";

void ShowMySqlError(IUserInterface* reporter, const std::string& error) {
  if (reporter)
    reporter->Ask(Question{kMySqlError + error, kCaptionInformation, mb::kExclamation, {}});
}

}  // namespace

void MakerTexts(int maker, std::string& manufacturer, std::string& stateRegister) {
  if (maker == 1) {
    manufacturer = "VUD";
    stateRegister = "40312-11";
  } else {
    manufacturer = "KELVORAN";
    stateRegister = "61127-17";
  }
}

void ApplyReportData(const ReportDataChange& change, std::vector<ResultsRecord>& records) {
  std::string maker, reg;
  MakerTexts(change.maker, maker, reg);
  const std::string verifier =
      cp1251::TruncateChars(change.verifier, ResultsRecord::kStoredVerifierChars);
  for (ResultsRecord& r : records) {
    r.verifier = verifier;
    r.manufacturer = maker;
    r.stateRegister = reg;
    r.periodical = change.periodical;
    // The day changes; each record keeps its own time of day.
    r.printDate = SystemTime::Make(change.date.year, change.date.month, change.date.day,
                                   r.printDate.hour, r.printDate.minute, r.printDate.second);
  }
}

bool StoreReportDataInProduction(ProductionDatabase& db, const ResultsRecord& record,
                                 IUserInterface* reporter) {
  bool ok = true;
  std::string error;
  std::vector<ResultsRecord> copies;
  if (!db.SelectVerificationRows(ProductionDatabase::LatestCopyQuery(record), copies, error)) {
    ShowMySqlError(reporter, error);
    ok = false;
  } else if (!copies.empty() && !db.UpdateReportData(copies.front().index, record, error)) {
    ShowMySqlError(reporter, error);
    ok = false;
  }
  if (!db.SyncMakerAndRegister(record, error)) {
    ShowMySqlError(reporter, error);
    ok = false;
  }
  DeviceUpdateRequest request;
  request.flags[DeviceUpdateRequest::kVerify] = 1;
  request.values[DeviceUpdateRequest::kVerify] = 1;
  request.date = record.printDate;
  request.comment = "Установка даты поверки";
  if (!db.UpdateDeviceRecord(record.Serial(), request, error)) {
    if (reporter) reporter->OnLog(error + "\r\n");
    ShowMySqlError(reporter, error);
    ok = false;
  }
  return ok;
}

bool UpdateReportData(const ReportDataChange& change, std::vector<ResultsRecord>& records,
                      bool rebuild, const ReportDataTargets& t, std::string* page) {
  ApplyReportData(change, records);
  if (rebuild) {
    static const EquipmentList kNone;
    std::string text = BuildProtocolDocument(records, t.header ? *t.header : kNone, t.useHeader);
    if (!t.reportPath.empty()) gWriteTxtFile(t.reportPath, text);
    if (page) *page = std::move(text);
  }
  bool ok = true;
  std::vector<std::vector<HistoryRow>> history(records.size());
  if (t.results) {
    t.results->SetHistoryAuthor(t.author ? t.author() : std::string());
    for (size_t i = 0; i < records.size(); ++i)
      ok = t.results->UpdatePrintData(records[i], t.reporter, &history[i]) && ok;
  }
  if (t.sendToProduction) {
    // The owner of the connection stores them on its own thread, each
    // record's history rows after it.
    t.sendToProduction(records, history);
  } else if (t.production) {
    // Each history row unmarked in the results file as the server takes it,
    // so no later send of the queue sends it again.
    std::optional<ProductionQueue> marks;
    if (t.results && t.results->File().IsOpen() && !t.results->File().Path().empty())
      marks.emplace(t.results->File().Path());
    for (size_t i = 0; i < records.size(); ++i) {
      if (!StoreReportDataInProduction(*t.production, records[i], t.reporter)) {
        ok = false;  // shown; the change is not there, nor is its history
        continue;
      }
      std::string error;
      if (!SendHistoryRows(*t.production, marks ? &*marks : nullptr, history[i], error)) {
        ShowMySqlError(t.reporter, error);
        ok = false;
      }
    }
  }
  return ok;
}

}  // namespace zr3
