#pragma once
// The station's link to the production database: the one thread that owns
// the connection, and the send-later queue of the results file.
//
// Every statement runs on this object's worker. The run's store after a
// verification waits for it (on the calculator's worker, never on a
// window); a report-data change, the connect and the sending of the queue
// are handed to it and report their end through the user interface
// (OnProductionPending with the number still waiting, messages as
// questions that the link's destruction withdraws).
//
// History rows of the results file not yet on the server go after the
// queue at each send of it and after each stored run (rows of a sticker
// number given in a passport run, which has no connection, among them).
//
// The queue is sent, oldest first, after each successful connect, on
// demand, and every `retryEvery` while the database is enabled and records
// wait or the server is not reachable (zero: never by itself). Before a queued record is stored
// again the server is asked for its copy (serial and run date): a commit whose answer was lost is
// not stored twice.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ConfigFiles.h"
#include "app/UserInterface.h"
#include "storage/ProductionDatabase.h"
#include "storage/ResultsRecord.h"

namespace zr3 {

class ProductionQueue;

class ProductionLink {
 public:
  struct SyncCounts {
    int sent = 0;
    int failed = 0;
    int pending = 0;  // -1: the queue could not be read
  };
  // What became of the copy of a run's record.
  struct StoreOutcome {
    ProductionDatabase::StoreResult result = ProductionDatabase::StoreResult::kFailed;
    std::string error;  // the failure, or the missing-device text
    bool queued = false;
    double seconds = 0;  // from the call to the answer (real time)
  };
  // The run stores so far: how many, and the longest wait for one.
  struct StoreStats {
    int stores = 0;
    double slowestSeconds = 0;
    // Of each store that reached the server: from the call to the server's
    // commit (what the server and the wait for the link's worker add).
    std::vector<double> commitSeconds;
  };

  ProductionLink(IUserInterface& ui, ProductionDbConnection connection,
                 std::chrono::milliseconds retryEvery);
  // Withdraws a pending question, lets the statement in progress end, stops.
  ~ProductionLink();
  ProductionLink(const ProductionLink&) = delete;
  ProductionLink& operator=(const ProductionLink&) = delete;

  bool Enabled() const { return connection_.enable != 0; }
  // The results file whose queue is sent; set before the first run.
  void SetResultsPath(const std::filesystem::path& path);

  // Connect (an open connection is closed first), then send the queue. A
  // failure is shown as "Попытка подключения к базе данных: " with each
  // server's text. `wait`: returns when done (the console), else at once.
  bool Connect(bool wait);
  // Connects when not connected (a failure shown as by Connect), then sends
  // the queue; returns when done.
  SyncCounts Sync();
  // Sends the queue now. `wait` as above (the counts are only filled then).
  SyncCounts SendQueue(bool wait);
  // The run's copy: stored, or queued when the results file holds the record.
  StoreOutcome StoreRun(const ResultsRecord& record, bool inResultsFile);
  // The report-data change of stored records; returns at once. Records that
  // cannot reach the server are queued. The history rows the changes left
  // are sent from the results file's marks after their change reached the
  // server (a queued change's rows when it is sent); `history` (optional,
  // in record order) is sent straight only when no results file is set.
  void StoreReportData(std::vector<ResultsRecord> records,
                       std::vector<std::vector<HistoryRow>> history = {});

  // Entries waiting, as last counted; -1 before the first count.
  int Pending() const;
  bool IsConnected() const;
  StoreStats Stats() const;
  // For tests and the console: the connection, on the worker.
  template <typename F>
  auto OnWorker(F&& f) -> decltype(f(std::declval<ProductionDatabase&>())) {
    using R = decltype(f(std::declval<ProductionDatabase&>()));
    auto task = std::make_shared<std::packaged_task<R()>>([&] { return f(db_); });
    std::future<R> done = task->get_future();
    Post([task] { (*task)(); });
    return done.get();
  }

 private:
  void Post(std::function<void()> task);
  void Loop();
  bool ConnectNow(bool showFailure);
  SyncCounts SendNow();
  void SendHistoryNow(ProductionQueue& queue);
  void CountPending();
  void Show(const std::string& text, unsigned style);

  IUserInterface& ui_;
  const ProductionDbConnection connection_;
  const std::chrono::milliseconds retryEvery_;
  ProductionDatabase db_;  // the worker's alone
  CancellationSource questions_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::filesystem::path resultsPath_;
  bool stop_ = false;
  bool connected_ = false;
  bool triedOnce_ = false;
  int pending_ = -1;
  StoreStats stats_;
  std::thread worker_;
};

}  // namespace zr3
