// The station on the in-process simulators: runs start without waiting, the
// outcome comes as OnRunFinished, and a question the operator has not
// answered yet is withdrawn by Stop and by the station's destruction, so no
// worker is left waiting on a window that is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "RunRig.h"
#include "app/Identity.h"
#include "console/ConsoleObserver.h"
#include "storage/ResultsImport.h"
#include "storage/StorageTestSupport.h"
#include "verification/Station.h"

namespace zr3::test {
namespace {

// A window that leaves every Yes/No question open until it is withdrawn;
// other messages are acknowledged at once.
class OperatorAway final : public IUserInterface {
 public:
  void OnLog(const std::string& line) override { Add("log:" + line); }
  void OnProgress(const std::string&) override {}
  void OnStatus(const std::string& t) override { Add("status:" + t); }
  void OnOperation(const std::string&) override {}
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  void OnRunFinished(const RunOutcome& o) override {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome = o;
    finished = true;
    cv_.notify_all();
  }
  int Ask(const Question& q) override {
    if ((q.style & 0x0F) != mb::kYesNo) return mb::kIdOk;
    PendingAnswer pending(q);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++asked;
      cv_.notify_all();
    }
    const int id = pending.Wait();
    std::lock_guard<std::mutex> lock(mutex_);
    answers.push_back(id);
    return id;
  }

  // Bounded real-time waits: a hang fails the test instead of stopping the suite.
  bool WaitAsked(int times = 1) {
    return WaitUntil([this, times] { return asked >= times; });
  }
  bool WaitFinished() {
    return WaitUntil([this] { return finished; });
  }
  bool Logged(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : events_)
      if (e.rfind("log:" + prefix, 0) == 0) return true;
    return false;
  }

  int asked = 0;
  bool finished = false;
  RunOutcome outcome;
  std::vector<int> answers;

 private:
  template <class P>
  bool WaitUntil(P done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), done);
  }
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

VerificationSettings StationSettings(RunRig& rig) {
  VerificationSettings s = rig.settings;
  s.standPort = RunRig::kStandPort;
  return s;
}

TEST(Station, StartRunReturnsAtOnceAndStopWithdrawsTheOpenQuestion) {
  RunRig rig;
  OperatorAway ui;
  Station station(ui, rig.config);
  ASSERT_TRUE(station.StartRun(StationSettings(rig)));
  // The caller was not held: the run is still going, and a second one is refused.
  EXPECT_TRUE(station.IsBusy());
  EXPECT_FALSE(station.StartRun(StationSettings(rig)));
  ASSERT_TRUE(ui.WaitAsked());
  EXPECT_TRUE(station.IsBusy());

  station.Stop();
  ASSERT_TRUE(ui.WaitFinished());
  EXPECT_EQ(ui.answers, std::vector<int>{mb::kIdNo});
  EXPECT_TRUE(ui.Logged("...Отказ от поверки..."));
  EXPECT_FALSE(ui.outcome.completed);
  EXPECT_FALSE(ui.outcome.stored);
  EXPECT_EQ(ui.outcome.serialText, FormatSerialNumber(rig.calc.Options().serial));
  EXPECT_TRUE(ui.outcome.verdict.empty());
  EXPECT_FALSE(station.IsBusy());
  EXPECT_TRUE(rig.StoredRecords().empty());

  // The station lives on: the next run asks again (a fresh question, not
  // one withdrawn by the last Stop) and ends with the station.
  ASSERT_TRUE(station.StartRun(StationSettings(rig)));
  ASSERT_TRUE(ui.WaitAsked(2));
}

TEST(Station, DestructionWithdrawsTheOpenQuestionAndEndsTheRun) {
  RunRig rig;
  OperatorAway ui;
  auto station = std::make_unique<Station>(ui, rig.config);
  ASSERT_TRUE(station->StartRun(StationSettings(rig)));
  ASSERT_TRUE(ui.WaitAsked());
  station.reset();  // returns: the worker is not left waiting on the question
  EXPECT_EQ(ui.answers, std::vector<int>{mb::kIdNo});
  EXPECT_TRUE(ui.finished);
  EXPECT_FALSE(ui.outcome.completed);
  EXPECT_TRUE(rig.StoredRecords().empty());
}

TEST(Station, OutcomeOfACompletedRun) {
  RunRig rig;
  struct Waiter final : IUserInterface {
    void OnLog(const std::string&) override {}
    void OnProgress(const std::string&) override {}
    void OnStatus(const std::string&) override {}
    void OnOperation(const std::string&) override {}
    void OnBusy(bool) override {}
    void OnDeviceInfo(const std::string&) override {}
    void OnOutOfRange(const std::vector<OutOfRangeEntry>& e) override {
      std::lock_guard<std::mutex> lock(m);
      outOfRange.push_back(e.size());
    }
    void OnRunRecord(const ResultsRecord& r) override {
      std::lock_guard<std::mutex> lock(m);
      records.push_back(r);
    }
    void OnReportReady(const std::filesystem::path& p) override {
      std::lock_guard<std::mutex> lock(m);
      reports.push_back(p);
    }
    int Ask(const Question& q) override {
      return (q.style & 0x0F) == mb::kYesNo ? mb::kIdYes : mb::kIdOk;
    }
    void OnRunFinished(const RunOutcome& o) override {
      std::lock_guard<std::mutex> lock(m);
      outcome = o;
      done = true;
      cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    RunOutcome outcome;
    std::vector<size_t> outOfRange;
    std::vector<ResultsRecord> records;
    std::vector<std::filesystem::path> reports;
  } ui;
  Station station(ui, rig.config);
  ASSERT_TRUE(station.StartRun(StationSettings(rig)));
  {
    std::unique_lock<std::mutex> lock(ui.m);
    ASSERT_TRUE(ui.cv.wait_for(lock, std::chrono::seconds(60), [&] { return ui.done; }));
  }
  const auto stored = rig.StoredRecords();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(ui.outcome.completed);
  EXPECT_TRUE(ui.outcome.stored);
  EXPECT_EQ(ui.outcome.verdict, "ГОДЕН");
  EXPECT_EQ(ui.outcome.storedIndex, stored[0].index);
  EXPECT_EQ(ui.outcome.reportPath, rig.settings.reportPath);
  EXPECT_EQ(ui.outcome.finalStatus, "Операция успешно завершена!");
  EXPECT_TRUE(std::filesystem::exists(rig.settings.reportPath));
  // Every pass clears the out-of-range window first; a sound device adds nothing.
  ASSERT_FALSE(ui.outOfRange.empty());
  for (size_t n : ui.outOfRange) EXPECT_EQ(n, 0u);
  // The user interface got the run record and the report, before the end.
  ASSERT_EQ(ui.records.size(), 1u);
  EXPECT_EQ(ui.records[0].Serial(), stored[0].Serial());
  EXPECT_EQ(ui.reports, std::vector<std::filesystem::path>{rig.settings.reportPath});
}

// The user interface hears when each measurement pass begins, and why a
// further one is needed.
TEST(Station, EveryPassIsAnnouncedToTheUserInterface) {
  struct Case {
    const char* scenario;
    std::vector<int> passes;
    const char* verdict;
  } cases[] = {
      {"sound", {1}, "ГОДЕН"},
      // The first pass fails, and so does the second, which then decides.
      {"drift-both-points", {1, 2}, "НЕ ГОДЕН"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    RigOptions o;
    o.calc.scenario = c.scenario;
    RunRig rig(o);
    struct Yes final : IUserInterface {
      void OnPassStarted(int pass, int maxPasses, const std::string& why) override {
        std::lock_guard<std::mutex> lock(m);
        passes.push_back(pass);
        max.push_back(maxPasses);
        reasons.push_back(why);
      }
      void OnRunRecord(const ResultsRecord&) override {
        std::lock_guard<std::mutex> lock(m);
        ++records;
      }
      void OnLog(const std::string&) override {}
      void OnProgress(const std::string&) override {}
      void OnStatus(const std::string&) override {}
      void OnOperation(const std::string&) override {}
      void OnBusy(bool) override {}
      void OnDeviceInfo(const std::string&) override {}
      int Ask(const Question& q) override {
        return (q.style & 0x0F) == mb::kYesNo ? mb::kIdYes : mb::kIdOk;
      }
      void OnRunFinished(const RunOutcome& o) override {
        std::lock_guard<std::mutex> lock(m);
        outcome = o;
        done = true;
        cv.notify_all();
      }
      std::mutex m;
      std::condition_variable cv;
      bool done = false;
      RunOutcome outcome;
      std::vector<int> passes, max;
      std::vector<std::string> reasons;
      int records = 0;
    } ui;
    Station station(ui, rig.config);
    ASSERT_TRUE(station.StartRun(StationSettings(rig)));
    {
      std::unique_lock<std::mutex> lock(ui.m);
      ASSERT_TRUE(ui.cv.wait_for(lock, std::chrono::seconds(60), [&] { return ui.done; }));
    }
    // The run's worker has ended its notifications before OnRunFinished.
    std::lock_guard<std::mutex> lock(ui.m);
    EXPECT_EQ(ui.outcome.verdict, c.verdict);
    EXPECT_EQ(ui.passes, c.passes);
    EXPECT_EQ(ui.max, std::vector<int>(c.passes.size(), 3));
    ASSERT_EQ(ui.reasons.size(), c.passes.size());
    EXPECT_TRUE(ui.reasons[0].empty());
    for (size_t i = 1; i < ui.reasons.size(); ++i)
      EXPECT_NE(ui.reasons[i].find("первый проход - НЕ ГОДЕН"), std::string::npos);
    EXPECT_EQ(ui.records, 1);
  }
}

// A verification and an import report to one console at the same time, from
// their two worker threads: both finish, and every line is whole.
TEST(Station, TwoWorkersReportingAtOnce) {
  RunRig rig;
  TempDir files;
  const auto local = files / "local.sqlite";
  const auto other = files / "other.sqlite";
  std::string error;
  ASSERT_TRUE(ResultsFile::CreateFromTemplate(local, error)) << error;
  ASSERT_TRUE(ResultsFile::CreateFromTemplate(other, error)) << error;
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().Open(other.string(), false, nullptr));
    for (int i = 0; i < 200; ++i) {
      ResultsRecord r = MakeRecord(static_cast<uint32_t>(20000000 + i), false, i,
                                   SystemTime::Make(2025, 1 + i % 12, 1 + i % 28, 10, 0, 0));
      ASSERT_TRUE(db.WriteResult(r, nullptr, false));
    }
  }
  std::ostringstream terminal;
  ConsoleObserver console(terminal, true);
  ASSERT_TRUE(console.OpenLogFile(files / "exchange.log", &error)) << error;
  struct Finish final : IUserInterface {
    explicit Finish(ConsoleObserver& c) : c_(c) {}
    void OnLog(const std::string& l) override { c_.OnLog(l); }
    void OnProgress(const std::string& t) override { c_.OnProgress(t); }
    void OnStatus(const std::string& t) override { c_.OnStatus(t); }
    void OnOperation(const std::string& t) override { c_.OnOperation(t); }
    void OnControlText(int id, const std::string& t) override { c_.OnControlText(id, t); }
    void OnBusy(bool b) override { c_.OnBusy(b); }
    void OnDeviceInfo(const std::string& t) override { c_.OnDeviceInfo(t); }
    int Ask(const Question& q) override { return c_.Ask(q); }
    void OnRunFinished(const RunOutcome& o) override {
      std::lock_guard<std::mutex> lock(m);
      outcome = o;
      done = true;
      cv.notify_all();
    }
    ConsoleObserver& c_;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    RunOutcome outcome;
  } ui(console);

  Station station(ui, rig.config);
  ResultsImportWorker import;
  ASSERT_TRUE(station.StartRun(StationSettings(rig)));
  ASSERT_TRUE(import.Start(local.string(), other.string(), console, nullptr));
  import.Join();
  {
    std::unique_lock<std::mutex> lock(ui.m);
    ASSERT_TRUE(ui.cv.wait_for(lock, std::chrono::seconds(60), [&] { return ui.done; }));
  }
  EXPECT_TRUE(import.LastResult());
  EXPECT_TRUE(ui.outcome.stored);
  ResultsStore merged;
  ASSERT_TRUE(merged.File().Open(local.string(), false, nullptr));
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(merged.ReadResults(ResultsQuery::All(), rows, nullptr));
  EXPECT_EQ(rows.size(), 200u);

  // Each exchange line is one whole line: device prefix, header, time, bytes.
  const std::regex exchange(
      "(Прибор|ПЛН5)\\(\\d{4}\\) (USB|COM\\d+)(\\d*) (In |Out) ->: \\d\\d мин\\. :\\d\\d с\\. "
      ":\\d{3} мс==>>  ([0-9A-F]{2} )* ");
  std::istringstream lines(terminal.str());
  std::string line;
  size_t exchanges = 0, importEnds = 0;
  while (std::getline(lines, line)) {
    const bool device =
        line.find("Прибор(") != std::string::npos || line.find("ПЛН5(") != std::string::npos;
    if (device) {
      ++exchanges;
      EXPECT_TRUE(std::regex_match(line, exchange)) << line;
    }
    importEnds += line.find("Импорт завершен. Процесс занял") != std::string::npos;
  }
  EXPECT_GT(exchanges, 10u);
  EXPECT_EQ(importEnds, 1u);
}

// The window's start-up walk of the results file runs on the station's own
// worker: StartRun and the caller are not held by it; a damage only the walk
// finds is said once through the calculator's messages, and the run that
// was started meanwhile ends in its own check before a device is touched.
TEST(Station, StartUpWalkOfTheResultsFileFindsWhatTheOpenCannotSee) {
  RunRig rig;
  const std::string path = rig.settings.resultsPath.string();
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().Open(path, false, nullptr));
    for (uint32_t i = 0; i < 400; ++i) {
      ResultsRecord r = MakeRecord(100 + i, i % 2 == 0, i);
      ASSERT_TRUE(db.WriteResult(r, nullptr, false));
    }
  }
  std::string bytes = ReadFileBytes(path);
  const size_t page = 16384;
  bytes.replace(bytes.size() / 2 / page * page, page, std::string(page, '\0'));
  WriteFileBytes(path, bytes);
  ASSERT_EQ(ResultsFile::DamageText(path), "") << "the open would see it";

  struct Messages final : IUserInterface {
    void OnLog(const std::string& line) override { Add("log:" + line); }
    void OnProgress(const std::string&) override {}
    void OnStatus(const std::string&) override {}
    void OnOperation(const std::string&) override {}
    void OnBusy(bool) override {}
    void OnDeviceInfo(const std::string&) override {}
    void OnRunFinished(const RunOutcome& o) override {
      std::lock_guard<std::mutex> lock(mutex);
      outcome = o;
      finished = true;
      cv.notify_all();
    }
    int Ask(const Question& q) override {
      Add("box:" + q.text);
      return mb::kIdOk;
    }
    void Add(const std::string& e) {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(e);
      cv.notify_all();
    }
    // The walk's own box may come after the run ended: it is said on the
    // walk's thread once the run has been given its verdict.
    size_t Count(const std::string& e, size_t wanted) {
      std::unique_lock<std::mutex> lock(mutex);
      auto n = [&] { return static_cast<size_t>(std::count(events.begin(), events.end(), e)); };
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return n() >= wanted; });
      return n();
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> events;
    RunOutcome outcome;
    bool finished = false;
  } ui;
  const std::string damaged =
      "Файл базы данных " + path + " поврежден или не является базой данных результатов!";
  Station station(ui, rig.config);
  station.CheckResultsFile(path);
  ASSERT_TRUE(station.StartRun(StationSettings(rig)));
  {
    std::unique_lock<std::mutex> lock(ui.mutex);
    ASSERT_TRUE(ui.cv.wait_for(lock, std::chrono::seconds(60), [&] { return ui.finished; }));
  }
  EXPECT_FALSE(ui.outcome.stored);
  EXPECT_TRUE(ui.outcome.serialText.empty()) << "the calculator was identified";
  EXPECT_EQ(ui.Count("box:" + damaged, 2), 2u);  // the start-up's, the run's
  EXPECT_TRUE(ResultsFile::KnownDamaged(path));
  EXPECT_EQ(ReadFileBytes(path), bytes) << "written into";
}

// Records what a run reports, answers every question "yes", and can press
// "Стоп" or let another thread start a run at the busy lamp.
class LampWatcher final : public IUserInterface {
 public:
  void OnLog(const std::string& line) override { Add("log:" + line); }
  void OnProgress(const std::string&) override {}
  void OnStatus(const std::string&) override {}
  void OnOperation(const std::string&) override {}
  void OnDeviceInfo(const std::string&) override {}
  void OnBusy(bool busy) override {
    // Lit once the worker has taken the run, before any of it ran; out once
    // the run returned, just before the station turns idle.
    if (busy && stopWhenLit) station->Stop();
    if (!busy) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++lampsOut;
      cv_.notify_all();
    }
  }
  int Ask(const Question& q) override {
    Add("box:" + q.text);
    return (q.style & 0x0F) == mb::kYesNo ? mb::kIdYes : mb::kIdOk;
  }
  void OnRunFinished(const RunOutcome& o) override {
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes.push_back(o);
    cv_.notify_all();
  }
  bool WaitOutcomes(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return outcomes.size() >= n; });
  }
  bool WaitLampsOut(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return lampsOut >= n; });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  size_t CountStarting(const std::string& prefix) {
    size_t n = 0;
    for (const auto& e : Events()) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<RunOutcome> Outcomes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes;
  }

  Station* station = nullptr;
  std::atomic<bool> stopWhenLit{false};

 private:
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<RunOutcome> outcomes;
  int lampsOut = 0;
};

// "Стоп" at the start of a run: as the worker takes the run (while its busy
// lamp lights, before any of it ran), or right after StartRun (before the
// worker took it, or just after). The run ends as stopped: the operator is
// shown no error and nothing is stored; stopped before it began, it has not
// spoken to the calculator or the stand. The next run has its own stop and
// is not touched by the last one's.
TEST(Station, StopAtTheStartEndsTheRunAsStopped) {
  for (const bool fromTheLamp : {true, false}) {
    SCOPED_TRACE(fromTheLamp ? "as the worker takes it" : "right after StartRun");
    RunRig rig;
    LampWatcher ui;
    Station station(ui, rig.config);
    ui.station = &station;
    ui.stopWhenLit = fromTheLamp;
    ASSERT_TRUE(station.StartRun(StationSettings(rig)));
    if (!fromTheLamp) station.Stop();
    ASSERT_TRUE(ui.WaitOutcomes(1));
    const RunOutcome stopped = ui.Outcomes()[0];
    EXPECT_FALSE(stopped.completed);
    EXPECT_TRUE(stopped.lastError.empty()) << stopped.lastError;
    EXPECT_EQ(ui.CountStarting("box:"), 0u);
    EXPECT_TRUE(rig.StoredRecords().empty());
    const size_t interrupted = ui.CountStarting("log:Выполнение прервано пользователем!");
    const size_t refused = ui.CountStarting("log:Операция завершена по желанию пользователя!");
    if (fromTheLamp) {
      EXPECT_EQ(interrupted, 1u);
      EXPECT_EQ(refused, 0u)
          << "the HID link refused to send: the run went on with a stop it did not see";
      EXPECT_EQ(ui.CountStarting("log:Прибор("), 0u) << "the calculator was spoken to";
      EXPECT_EQ(ui.CountStarting("log:ПЛН5("), 0u) << "the stand was spoken to";
    } else {
      // Which depends on how far the worker got: not begun, or in an exchange.
      EXPECT_GE(interrupted + refused, 1u);
    }

    ui.stopWhenLit = false;
    ASSERT_TRUE(station.StartRun(StationSettings(rig)));
    ASSERT_TRUE(ui.WaitOutcomes(2));
    const RunOutcome next = ui.Outcomes()[1];
    EXPECT_TRUE(next.completed);
    EXPECT_EQ(next.verdict, "ГОДЕН");
    EXPECT_EQ(next.finalStatus, "Операция успешно завершена!");
    EXPECT_EQ(rig.calc.VerificationMode(), 0);
  }
}

// Runs started back to back, each by another thread the moment the station
// accepts it (let go when the last run's busy lamp goes out, so it tries
// while the station turns idle): every outcome keeps its own run's last
// error, none is wiped by the start of the next.
TEST(Station, RunStartedAsTheLastEndsLeavesItsLastError) {
  RigOptions o;
  o.calculatorPresent = false;  // every run ends at once with its message
  RunRig rig(o);
  LampWatcher ui;
  Station station(ui, rig.config);
  constexpr int kRuns = 30;
  ASSERT_TRUE(station.StartRun(StationSettings(rig)));
  std::thread starter([&] {
    for (int k = 1; k < kRuns; ++k) {
      if (!ui.WaitLampsOut(k)) return;
      for (int spin = 0; spin < 10000000 && !station.StartRun(StationSettings(rig)); ++spin) {
      }
    }
  });
  starter.join();
  ASSERT_TRUE(ui.WaitOutcomes(kRuns));
  const std::string notFound = "Не найдено ни одного прибора, подключенного по интерфейсу USB!";
  for (const RunOutcome& outcome : ui.Outcomes()) {
    EXPECT_EQ(outcome.lastError, notFound);
    EXPECT_EQ(outcome.finalStatus, "Операция завершена НЕ успешно!");
  }
}

}  // namespace
}  // namespace zr3::test
