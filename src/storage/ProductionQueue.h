#pragma once
// The send-later queue of the production database, a table of the results
// file: a record whose copy did not reach the server (no connection, a
// dropped one, a refusal) waits here until it is sent. It lives in the same
// file as the records, so a restart, a kill or an import keeps it.
//
// An entry names its results-file row by serial and run date (what the
// server's copy is found by as well); the record itself is read from the
// results file when it is sent, so a later report-data change goes with it.
//
// The history rows of the file ("ResultsHistory") that have not reached the
// server yet are marked in a table of their own ("ProductionQueueHistory",
// one row per history row, made when the history row is appended, removed
// when the server has it). A marked row is sent once nothing of its serial
// waits in the queue: after the change that made it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/SystemTime.h"
#include "storage/RecordHistory.h"
#include "storage/ResultsRecord.h"

namespace zr3 {

class ProductionDatabase;
class SqliteDb;

struct QueuedRecord {
  int64_t id = 0;
  int kind = 0;        // ProductionQueue::Kind
  int64_t record = 0;  // the results-file row's Index when queued
  uint32_t serial = 0;
  SystemTime date;  // the run date of the row
  int attempts = 0;
  std::string lastError;
  std::string lastAttempt;  // "yyyy-mm-dd hh:mm:ss", empty before the first
};

class ProductionQueue {
 public:
  enum Kind {
    kStore = 0,       // the copy after a run: row, synchronisations, device update
    kReportData = 1,  // a changed verifier / print date / maker of a sent copy
  };
  static constexpr const char* kTable = "ProductionQueue";
  static constexpr const char* kHistoryTable = "ProductionQueueHistory";

  // Creates the tables when missing (schema creation and upgrade).
  static bool EnsureTable(SqliteDb& db);
  // Marks a just appended history row as not sent (inside the caller's
  // transaction, so the row and its mark are written together).
  static bool MarkHistoryUnsent(SqliteDb& db, int64_t historyId);

  explicit ProductionQueue(std::filesystem::path resultsPath) : path_(std::move(resultsPath)) {}

  // Queues the record (nothing new when an entry that sends the same already
  // waits: a pending store also carries a later report-data change).
  bool Add(Kind kind, const ResultsRecord& record, const std::string& error);
  // Every entry, oldest first.
  bool List(std::vector<QueuedRecord>& out);
  // Entries waiting; -1 when the file cannot be read.
  int Count();
  bool Remove(int64_t id);
  bool NoteFailure(int64_t id, const std::string& error, const SystemTime& when);
  // The entry's record as the results file holds it now.
  bool ReadRecord(const QueuedRecord& entry, ResultsRecord& record, std::string& error);

  // History rows not yet on the server of serials with nothing waiting in
  // the queue (a change of one record goes with its same-serial rows),
  // oldest first.
  bool UnsentHistory(std::vector<HistoryRow>& out);
  bool HistorySent(int64_t historyId);

  const std::string& LastError() const { return error_; }

 private:
  bool OpenDb(SqliteDb& db);
  std::filesystem::path path_;
  std::string error_;
};

// Sends history rows one by one, each unmarked in `queue` (when given) as
// soon as the server has it, so a failure midway resends none twice. Stops
// at the first failure (its text in `error`); `sent` counts the rows done.
bool SendHistoryRows(ProductionDatabase& db, ProductionQueue* queue,
                     const std::vector<HistoryRow>& rows, std::string& error, int* sent = nullptr);

}  // namespace zr3
