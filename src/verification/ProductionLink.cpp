#include "verification/ProductionLink.h"

#include <algorithm>
#include <chrono>

#include "app/Clock.h"
#include "app/UserInterface.h"
#include "reports/ReportData.h"
#include "storage/ProductionQueue.h"

namespace zr3 {

namespace {

constexpr const char* kConnectFailed = "Попытка подключения к базе данных: ";
constexpr const char* kMySqlError = "Ошибка при работе с базой данных MySQL: ";

bool IsMissingDevice(const std::string& error) {
  return error.rfind("В базе данных MySQL не найдена запись для прибора", 0) == 0;
}

// Keeps what the report-data steps said instead of showing it: the first
// failure that is not a missing device row (which sending again cannot mend).
class CollectingReports final : public QuietUserInterface {
 public:
  explicit CollectingReports(IUserInterface* show) : show_(show) {}
  void OnLog(const std::string& line) override {
    if (show_) show_->OnLog(line);
  }
  int Ask(const Question& q) override {
    std::string error = q.text;
    if (error.rfind(kMySqlError, 0) == 0) error = error.substr(std::string(kMySqlError).size());
    if (!IsMissingDevice(error) && failure.empty()) failure = error;
    return show_ ? show_->Ask(q) : mb::kIdOk;
  }
  std::string failure;

 private:
  IUserInterface* show_;
};

SystemTime Now() { return Clock().LocalNow(); }

}  // namespace

ProductionLink::ProductionLink(IUserInterface& ui, ProductionDbConnection connection,
                               std::chrono::milliseconds retryEvery)
    : ui_(ui), connection_(std::move(connection)), retryEvery_(retryEvery) {
  worker_ = std::thread([this] { Loop(); });
}

ProductionLink::~ProductionLink() {
  questions_.Cancel();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void ProductionLink::SetResultsPath(const std::filesystem::path& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (resultsPath_ == path) return;
    resultsPath_ = path;
  }
  Post([this] { CountPending(); });
}

void ProductionLink::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

void ProductionLink::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (stop_) {
      // Tasks still waiting end now (a waiting caller is released).
      while (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
      }
      break;
    }
    if (tasks_.empty()) {
      // While the server is away or records wait for it.
      const bool retry =
          Enabled() && triedOnce_ && retryEvery_.count() > 0 && (!connected_ || pending_ > 0);
      if (!retry) {
        cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        continue;
      }
      if (cv_.wait_for(lock, retryEvery_, [this] { return stop_ || !tasks_.empty(); })) continue;
      lock.unlock();
      if (db_.IsConnected() || ConnectNow(false)) SendNow();
      CountPending();
      lock.lock();
      continue;
    }
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void ProductionLink::Show(const std::string& text, unsigned style) {
  Question q;
  q.text = text;
  q.caption = kCaptionInformation;
  q.style = style;
  q.cancel = questions_.Token();
  if (!q.cancel.IsCancelled()) ui_.Ask(q);
}

bool ProductionLink::ConnectNow(bool showFailure) {
  std::string error;
  if (db_.IsConnected()) db_.Disconnect(error);
  error.clear();
  const bool ok = db_.Connect(connection_.host, connection_.user, connection_.password,
                              connection_.port, error);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = ok;
    triedOnce_ = true;
  }
  if (ok) {
    std::string line = "Подключение к базе данных: " + db_.CurrentServer();
    if (!db_.SkippedServers().empty()) line += " (не ответили: " + db_.SkippedServers() + ")";
    ui_.OnLog(line + "\r\n");
  } else if (showFailure) {
    Show(kConnectFailed + error, mb::kInformation);
  } else {
    ui_.OnLog(kConnectFailed + error + "\r\n");
  }
  return ok;
}

bool ProductionLink::Connect(bool wait) {
  if (!Enabled()) return false;
  if (!wait) {
    Post([this] {
      if (ConnectNow(true)) SendNow();
      CountPending();
    });
    return true;
  }
  return OnWorker([this](ProductionDatabase&) {
    const bool ok = ConnectNow(true);
    if (ok) SendNow();
    CountPending();
    return ok;
  });
}

void ProductionLink::CountPending() {
  std::filesystem::path path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path = resultsPath_;
  }
  if (path.empty()) return;
  ProductionQueue queue(path);
  const int n = queue.Count();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = n;
  }
  ui_.OnProductionPending(n);
}

ProductionLink::SyncCounts ProductionLink::SendNow() {
  SyncCounts counts;
  std::filesystem::path path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path = resultsPath_;
  }
  if (path.empty() || !Enabled()) return counts;
  ProductionQueue queue(path);
  std::vector<QueuedRecord> entries;
  if (!queue.List(entries)) {
    counts.pending = -1;
    return counts;
  }
  std::vector<HistoryRow> history;
  const bool historyWaits = queue.UnsentHistory(history) && !history.empty();
  if ((!entries.empty() || historyWaits) && !db_.IsConnected()) ConnectNow(false);
  for (const QueuedRecord& e : entries) {
    if (!db_.IsConnected()) break;
    ResultsRecord record;
    std::string error;
    bool sent = false;
    if (!queue.ReadRecord(e, record, error)) {
      // Not in the results file (any more): it stays, counted as failed with
      // that text, for the operator to see; nothing is dropped unasked.
      sent = false;
    } else if (e.kind == ProductionQueue::kStore) {
      bool found = false;
      if (db_.HasCopy(record, found, error)) {
        if (found) {
          sent = true;  // an earlier commit reached the server
        } else {
          const auto r =
              db_.StoreVerification(record, ProductionDatabase::VerifiedRequest(record.printDate),
                                    error);
          sent = r == ProductionDatabase::StoreResult::kStored ||
                 r == ProductionDatabase::StoreResult::kDeviceMissing;
          if (r == ProductionDatabase::StoreResult::kDeviceMissing)
            ui_.OnLog(kMySqlError + error + "\r\n");
        }
      }
    } else {
      CollectingReports collect(nullptr);
      StoreReportDataInProduction(db_, record, &collect);
      error = collect.failure;
      sent = error.empty();
    }
    if (sent) {
      if (queue.Remove(e.id)) ++counts.sent;
    } else {
      ++counts.failed;
      queue.NoteFailure(e.id, error, Now());
      // A lost server ends the round; the rest wait for the next.
      if (error == ProductionDatabase::kNotConnected) break;
    }
  }
  // Then the history rows whose changes are there now (those of a sticker
  // given in a passport run among them).
  if (db_.IsConnected()) SendHistoryNow(queue);
  counts.pending = queue.Count();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = counts.pending;
    connected_ = db_.IsConnected();
  }
  return counts;
}

void ProductionLink::SendHistoryNow(ProductionQueue& queue) {
  std::vector<HistoryRow> rows;
  if (!queue.UnsentHistory(rows) || rows.empty()) return;
  std::string error;
  // A failure leaves the rest marked, for the next send.
  if (!SendHistoryRows(db_, &queue, rows, error)) ui_.OnLog(kMySqlError + error + "\r\n");
}

ProductionLink::SyncCounts ProductionLink::Sync() {
  return OnWorker([this](ProductionDatabase&) {
    SyncCounts c;
    if (db_.IsConnected() || ConnectNow(true)) c = SendNow();
    CountPending();
    c.pending = Pending();
    return c;
  });
}

ProductionLink::SyncCounts ProductionLink::SendQueue(bool wait) {
  if (!wait) {
    Post([this] {
      SendNow();
      CountPending();
    });
    return {};
  }
  return OnWorker([this](ProductionDatabase&) {
    SyncCounts c = SendNow();
    CountPending();
    c.pending = Pending();
    return c;
  });
}

ProductionLink::StoreOutcome ProductionLink::StoreRun(const ResultsRecord& record,
                                                      bool inResultsFile) {
  const auto began = std::chrono::steady_clock::now();
  StoreOutcome outcome = OnWorker([&](ProductionDatabase&) {
    StoreOutcome out;
    if (!Enabled()) {
      // Off: nothing is sent, and nothing waits for a server that is not used.
      out.error = ProductionDatabase::kNotConnected;
      return out;
    }
    std::filesystem::path path;
    int pending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      path = resultsPath_;
      pending = pending_;
    }
    const bool canQueue = inResultsFile && !path.empty();
    ProductionQueue queue(path);
    if (canQueue && pending > 0) {
      // Older records go first.
      SendNow();
      std::lock_guard<std::mutex> lock(mutex_);
      pending = pending_;
    }
    if (db_.IsConnected() && (!canQueue || pending <= 0)) {
      out.result =
          db_.StoreVerification(record, ProductionDatabase::VerifiedRequest(record.printDate),
                                out.error);
      using R = ProductionDatabase::StoreResult;
      if (out.result == R::kStored || out.result == R::kDeviceMissing) {
        const double committed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          stats_.commitSeconds.push_back(committed);
        }
        if (out.result == R::kStored) out.error.clear();
        if (!path.empty()) SendHistoryNow(queue);
        CountPending();
        return out;
      }
    } else if (db_.IsConnected()) {
      out.error = "Есть неотправленные записи";
    } else {
      out.error = ProductionDatabase::kNotConnected;
    }
    if (canQueue) {
      out.queued = queue.Add(ProductionQueue::kStore, record, out.error);
      if (out.queued && pending > 0 && db_.IsConnected()) {
        // Behind the older ones, in the same round.
        SendNow();
        std::vector<QueuedRecord> left;
        if (queue.List(left)) {
          bool still = false;
          for (const QueuedRecord& e : left) {
            if (e.serial != record.Serial() || e.date != record.date) continue;
            still = true;
            if (!e.lastError.empty()) out.error = e.lastError;  // why this round failed
          }
          if (!still) {
            out.result = ProductionDatabase::StoreResult::kStored;
            out.error.clear();
            out.queued = false;
          }
        }
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = db_.IsConnected();
    }
    CountPending();
    return out;
  });
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::lock_guard<std::mutex> lock(mutex_);
  ++stats_.stores;
  stats_.slowestSeconds = std::max(stats_.slowestSeconds, outcome.seconds);
  return outcome;
}

ProductionLink::StoreStats ProductionLink::Stats() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

void ProductionLink::StoreReportData(std::vector<ResultsRecord> records,
                                     std::vector<std::vector<HistoryRow>> history) {
  if (!Enabled()) return;
  Post([this, records = std::move(records), history = std::move(history)] {
    std::filesystem::path path;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      path = resultsPath_;
    }
    ProductionQueue queue(path);
    // Messages as the window showed them, asked from here.
    struct Shown final : QuietUserInterface {
      ProductionLink& link;
      explicit Shown(ProductionLink& l) : link(l) {}
      void OnLog(const std::string& line) override { link.ui_.OnLog(line); }
      int Ask(const Question& q) override {
        link.Show(q.text, q.style);
        return mb::kIdOk;
      }
    } shown(*this);
    for (size_t i = 0; i < records.size(); ++i) {
      const ResultsRecord& r = records[i];
      CollectingReports collect(&shown);
      std::string error;
      if (db_.IsConnected()) {
        StoreReportDataInProduction(db_, r, &collect);
        error = collect.failure;
      } else {
        error = ProductionDatabase::kNotConnected;
      }
      if (!error.empty() && !path.empty()) queue.Add(ProductionQueue::kReportData, r, error);
      if (error.empty() && path.empty() && i < history.size()) {
        // No results file to mark them in: sent now or never.
        std::string historyError;
        if (!SendHistoryRows(db_, nullptr, history[i], historyError))
          shown.Ask(
              Question{kMySqlError + historyError, kCaptionInformation, mb::kExclamation, {}});
      }
    }
    // The file's marked rows: those of the changes stored now (a queued
    // change's wait for it), and any older ones.
    if (!path.empty() && db_.IsConnected()) {
      std::vector<HistoryRow> rows;
      std::string historyError;
      if (queue.UnsentHistory(rows) && !SendHistoryRows(db_, &queue, rows, historyError))
        shown.Ask(Question{kMySqlError + historyError, kCaptionInformation, mb::kExclamation, {}});
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = db_.IsConnected();
    }
    CountPending();
  });
}

int ProductionLink::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_;
}

bool ProductionLink::IsConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

}  // namespace zr3
