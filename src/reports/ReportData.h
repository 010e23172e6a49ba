#pragma once
// The protocol data of shown records (verifier, print date, maker,
// periodical flag): changed in place, optionally the page rebuilt, then
// stored in the results file and, when that link is on, the production
// database. Used by the protocol list command and the report data window.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/SystemTime.h"
#include "app/UserInterface.h"
#include "reports/Protocol.h"
#include "storage/RecordHistory.h"
#include "storage/ResultsRecord.h"

namespace zr3 {

class ResultsStore;
class ProductionDatabase;

struct ReportDataChange {
  std::string verifier;
  SystemTime date;  // the day DatePrint moves to; each record keeps its time of day
  int maker = 0;    // 1 "VUD", anything else "KELVORAN"
  int periodical = 1;
};

// Maker and state-register texts of a maker index.
void MakerTexts(int maker, std::string& manufacturer, std::string& stateRegister);

// Changes the protocol data of every record in place.
void ApplyReportData(const ReportDataChange& change, std::vector<ResultsRecord>& records);

// Where the changes go and what the page is built with.
struct ReportDataTargets {
  ResultsStore* results = nullptr;
  ProductionDatabase* production = nullptr;  // null: the production database is off
  // Instead of `production`: the records handed to the owner of the
  // connection, which stores them on its own thread (and queues what fails).
  // `history`: the history rows each record's change left, in record order.
  std::function<void(const std::vector<ResultsRecord>&,
                     const std::vector<std::vector<HistoryRow>>& history)>
      sendToProduction;
  IUserInterface* reporter = nullptr;
  const EquipmentList* header = nullptr;  // null: no equipment lines
  bool useHeader = false;
  std::filesystem::path reportPath;  // where a rebuilt page is written
  // Who the history rows name (the session's verifier, asked at the change);
  // unset or empty: the system user.
  std::function<std::string()> author;
};

// The whole change: in place, then (rebuild) the page built, kept in
// *page and written to the report path, then every record stored, each
// changed field with its history row; the production database receives the
// same history rows after the record's own steps there succeeded. The
// records keep their new data even when storing fails. Returns false when
// any store step failed (each failure was reported where it happened).
bool UpdateReportData(const ReportDataChange& change, std::vector<ResultsRecord>& records,
                      bool rebuild, const ReportDataTargets& targets, std::string* page);

// The production-database part alone, for one record: the newest copy of
// the row, its verifier/print date/periodical, then maker and register, then
// the device's verification date. Every step runs; each failure is shown as
// "Ошибка при работе с базой данных MySQL: ..." (the last also logged).
bool StoreReportDataInProduction(ProductionDatabase& db, const ResultsRecord& record,
                                 IUserInterface* reporter);

}  // namespace zr3
