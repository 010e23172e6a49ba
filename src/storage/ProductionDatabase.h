#pragma once
// The maker's production database (MariaDB/MySQL, schema `zr3`): the copy of
// each verification record in `vestora`, the device rows of `adevices` with
// their history in `ahistory`.
//
// Texts travel as Windows-1251 on the connection ("SET NAMES cp1251") and
// are escaped by the client library; numbers and dates are formatted here,
// locale-independently. Connect, read and write timeouts keep a frozen
// server from hanging a run. The password is used for the connection only:
// it is never logged, shown or kept.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/SystemTime.h"
#include "storage/RecordHistory.h"
#include "storage/ResultsRecord.h"

struct st_mysql;

namespace zr3 {

// What an update of `adevices` may change. Callers start from a default
// request and set the flags they need.
struct DeviceUpdateRequest {
  enum Field { kInterface1, kInterface2, kSdCard, kPower, kVerify, kPacked, kShipped, kLocation };
  std::array<int32_t, 8> flags{};
  // For kVerify: the `verified` value; for packed and shipped: non-zero =
  // now, zero = NULL.
  std::array<int32_t, 8> values{};
  std::string comment;  // up to 511 characters
  SystemTime date;      // the verification date
};

class ProductionDatabase {
 public:
  static constexpr const char* kNotConnected = "Нет подключения к базе данных!";
  static constexpr const char* kNoError = "Операция успешно завершена!";

  struct Timeouts {
    unsigned connectSec = 5;
    unsigned readSec = 10;
    unsigned writeSec = 10;
  };

  ProductionDatabase() = default;
  ~ProductionDatabase();
  ProductionDatabase(const ProductionDatabase&) = delete;
  ProductionDatabase& operator=(const ProductionDatabase&) = delete;

  // Takes effect at the next Connect.
  void SetTimeouts(const Timeouts& t);
  // Port 0 (none given): the client library's default port; a port outside
  // 1..65535 is refused before anything is sent, the error text naming the
  // key it came from. A non-empty socket path connects through that local
  // socket instead of TCP.
  bool Connect(const std::string& host, const std::string& user, const std::string& password,
               int port, std::string& error, const std::string& socketPath = {});
  // Empty when `port` is 0 or within 1..65535, else the refusal text.
  static std::string PortError(int port);
  void Disconnect(std::string& error);
  bool IsConnected() const;

  // Sends program text unchanged; a failure also drops the connection until
  // the next Connect.
  bool ExecuteQuery(const std::string& sql, std::string& error);
  bool UpdateDeviceRecord(uint32_t serial, const DeviceUpdateRequest& request,
                          std::string& error);
  bool StoreVerificationRow(const ResultsRecord& record, std::string& error);
  // Rows of a SELECT on `vestora` as records; `index` of each is the row's `id`.
  bool SelectVerificationRows(const std::string& sql, std::vector<ResultsRecord>& rows,
                              std::string& error);
  bool SyncProducedAndEngineer(const ResultsRecord& record, std::string& error);
  bool SyncMakerAndRegister(const ResultsRecord& record, std::string& error);

  // The report-data change of a stored record: the newest copy of the
  // results-file row (by serial and run date) ...
  static std::string LatestCopyQuery(const ResultsRecord& record);
  // ... and the update of that copy's verifier, print date and periodical flag.
  bool UpdateReportData(int64_t id, const ResultsRecord& record, std::string& error);

  // History rows of the results file (storage/ProductionHistory.cpp), into
  // `vestora_history` when the database has that table (its migration
  // script creates it; the program never does). Without the table: true,
  // nothing sent.
  bool AppendHistory(const std::vector<HistoryRow>& rows, std::string& error);

  std::vector<std::string> DeviceColumns() const;

  // "yyyy-mm-dd hh:mm:ss" with zeros for an all-zero date.
  static std::string DateTimeText(const SystemTime& t);
  // '%.3f' whatever the process locale.
  static std::string FixedText(double v);

 private:
  bool CheckConnection();
  bool Query(const std::string& sql);
  bool FetchDeviceColumns();
  std::string Text(const std::string& utf8);
  bool StoreRow(const ResultsRecord& record);
  bool SyncProduced(const ResultsRecord& record);
  bool SyncMaker(const ResultsRecord& record);
  bool SelectRows(const std::string& sql, std::vector<ResultsRecord>& rows);
  void SetLibraryError();
  void HandOut(std::string& error);

  mutable std::mutex opLock_;    // outer: each public operation
  mutable std::mutex connLock_;  // inner: the handle and the error text
  // The client library's handle, closed on every way out.
  struct MysqlCloser {
    void operator()(st_mysql* m) const;
  };
  std::unique_ptr<st_mysql, MysqlCloser> mysql_;
  unsigned long threadId_ = 0;
  std::string error_;
  std::vector<std::string> columns_;
  bool connected_ = false;
  Timeouts timeouts_;
};

}  // namespace zr3
