#pragma once
// The maker's production database (MariaDB/MySQL, schema `zr3`): the copy of
// each verification record in `vestora`, the device rows of `adevices` with
// their history in `ahistory`.
//
// Texts travel as Windows-1251 on the connection ("SET NAMES cp1251") and
// are escaped by the client library; numbers and dates are formatted here,
// locale-independently. Connect, read and write timeouts keep a frozen
// server from hanging a run. The password is used for the connections only:
// it is held in memory to reach another server when the one in use is lost,
// and never logged, shown or written anywhere.
//
// The object belongs to one thread (the station's production worker); it
// takes no locks.
//
// Several servers: the host text may name a list, "host[:port], host[:port]"
// (a server without a port uses the connection's port). They are tried in
// order at Connect and again when the connection in use is lost.
//
// The store after a run (the verification row, its two synchronisations, the
// device update with its history copy) is one transaction: it is committed
// only when every statement succeeded, and a failure rolls it back. On tables
// that cannot roll back (MyISAM) the statements sent before a failure stay
// applied; the send-later queue then finds no complete row and sends the
// record again, so such a server may keep an incomplete extra row.
#include <array>
#include <cstdint>
#include <memory>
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

  // One server of a host list.
  struct Server {
    std::string host;
    int port = 0;
    std::string Name() const;  // "host:port" (the port left out when 0)
  };
  // The servers of a host text; a missing port is `defaultPort`; an entry
  // whose port is no number keeps the whole entry as its host (the library
  // refuses it then).
  static std::vector<Server> ParseHosts(const std::string& hosts, int defaultPort);

  // The outcome of the store after a run.
  enum class StoreResult {
    kStored,         // committed
    kDeviceMissing,  // committed; the serial has no `adevices` row (error text says so)
    kFailed,         // rolled back, or no connection; the server holds nothing of it
    kUnknown,        // the commit was sent and its answer lost: stored or not
  };

  ProductionDatabase() = default;
  ~ProductionDatabase();
  ProductionDatabase(const ProductionDatabase&) = delete;
  ProductionDatabase& operator=(const ProductionDatabase&) = delete;

  // Takes effect at the next Connect, and at the next reconnect the client
  // library makes by itself inside a ping (the open session keeps its own).
  void SetTimeouts(const Timeouts& t);
  // Port 0 (none given): the client library's default port; a port outside
  // 1..65535 is refused before anything is sent, the error text naming the
  // key it came from. A non-empty socket path connects through that local
  // socket instead of TCP.
  //
  // With a host list: the first server that answers; when none does, the
  // error names each server with its failure.
  bool Connect(const std::string& host, const std::string& user, const std::string& password,
               int port, std::string& error, const std::string& socketPath = {});
  // The text the operator reads for a client library error: Russian for
  // the usual ones, with the code; the library's own text only for a rare one.
  static std::string ClientErrorText(unsigned code, const std::string& libraryText);
  // The server of the open connection ("host:port"), empty when none.
  const std::string& CurrentServer() const { return current_; }
  // What the last Connect tried before the server that answered: one
  // "host:port: error" per server, "; "-separated; empty when the first answered.
  const std::string& SkippedServers() const { return skipped_; }
  // Empty when `port` is 0 or within 1..65535, else the refusal text.
  static std::string PortError(int port);
  void Disconnect(std::string& error);
  bool IsConnected() const;

  // Sends program text unchanged; a failure also drops the connection until
  // the next Connect.
  bool ExecuteQuery(const std::string& sql, std::string& error);
  bool UpdateDeviceRecord(uint32_t serial, const DeviceUpdateRequest& request, std::string& error);
  bool StoreVerificationRow(const ResultsRecord& record, std::string& error);
  // The verification row, its synchronisations and the device update in one
  // transaction (see above).
  StoreResult StoreVerification(const ResultsRecord& record, const DeviceUpdateRequest& request,
                                std::string& error);
  // Whether the server holds a copy of this results-file row (serial and
  // run date). False with an error text when it could not be asked.
  bool HasCopy(const ResultsRecord& record, bool& found, std::string& error);
  // The request of the device update after a run or a report-data change:
  // verified 1 at `printDate`, "Установка даты поверки".
  static DeviceUpdateRequest VerifiedRequest(const SystemTime& printDate);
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
  bool ConnectTo(const Server& server, const std::string& socketPath);
  bool Reconnect();
  bool Query(const std::string& sql);
  bool UpdateDevice(uint32_t serial, const DeviceUpdateRequest& request, bool& missing);
  StoreResult StoreOnce(const ResultsRecord& record, const DeviceUpdateRequest& request);
  bool Begin();
  bool Commit();
  void Rollback();
  void SetReconnect(bool on);
  bool FetchDeviceColumns();
  std::string Text(const std::string& utf8);
  bool StoreRow(const ResultsRecord& record);
  bool SyncProduced(const ResultsRecord& record);
  bool SyncMaker(const ResultsRecord& record);
  bool SelectRows(const std::string& sql, std::vector<ResultsRecord>& rows);
  void SetLibraryError();
  void HandOut(std::string& error);

  // The client library's handle, closed on every way out.
  struct MysqlCloser {
    void operator()(st_mysql* m) const;
  };
  std::unique_ptr<st_mysql, MysqlCloser> mysql_;
  unsigned long threadId_ = 0;
  std::string error_;
  unsigned errno_ = 0;  // the client library's number of the last failure
  std::vector<std::string> columns_;
  bool connected_ = false;
  Timeouts timeouts_;
  // For a reconnect to the next server of the list.
  std::vector<Server> servers_;
  std::string user_, password_, socketPath_;
  std::string current_, skipped_;
};

}  // namespace zr3
