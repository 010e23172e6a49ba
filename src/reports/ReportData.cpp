#include "reports/ReportData.h"

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "storage/ProductionDatabase.h"
#include "storage/ResultsDatabase.h"

namespace zr3 {

namespace {

constexpr const char* kMySqlError = "Ошибка при работе с базой данных MySQL: ";

void ShowMySqlError(IStorageReporter* reporter, const std::string& error) {
  if (reporter) reporter->Message(kMySqlError + error, kCaptionInformation, mb::kExclamation);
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
                                 IStorageReporter* reporter) {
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
    if (reporter) reporter->Log(error);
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
  if (t.results) {
    for (const ResultsRecord& r : records) ok = t.results->UpdatePrintData(r, t.reporter) && ok;
  }
  if (t.sendToProduction) {
    t.sendToProduction(records);
  } else if (t.production) {
    for (const ResultsRecord& r : records)
      ok = StoreReportDataInProduction(*t.production, r, t.reporter) && ok;
  }
  return ok;
}

}  // namespace zr3
