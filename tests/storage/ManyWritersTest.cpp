// The stations of one workstation store into the one results file at once:
// several threads of this process and another process, each record through
// the run's store (write with read-back and its retries). Every record is
// stored once, whole, with no message to the operator.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "storage/StorageTestSupport.h"

namespace zr3 {
namespace {

using test::Cell;
using test::MakeRecord;
using test::StoredDate;

constexpr int kThreads = 6;       // stations of this process
constexpr int kChildThreads = 2;  // stations of the other process
constexpr uint32_t kPerStation = 12;

uint32_t FirstSerial(int station) { return 30000000u + 1000u * static_cast<uint32_t>(station); }

ResultsRecord StationRecord(uint32_t serial) {
  ResultsRecord r = MakeRecord(serial, false, serial);
  r.verifier = "Станция " + std::to_string(serial / 1000 % 100);
  return r;
}

// One station's series; the operator messages it would have seen.
std::vector<std::string> StoreSeries(const std::string& path, int station, std::atomic<bool>* go) {
  while (go && !go->load()) std::this_thread::yield();
  std::vector<std::string> boxes;
  for (uint32_t i = 0; i < kPerStation; ++i) {
    ResultsRecord r = StationRecord(FirstSerial(station) + i);
    test::RecordingReporter rep;
    if (!ResultsStore::SaveVerificationResult(path, r, &rep, true))
      boxes.push_back("store of " + std::to_string(r.Serial()) + " failed");
    for (const auto& b : rep.boxes) boxes.push_back(b.text);
  }
  return boxes;
}

TEST(ManyWriters, StationsOfTwoProcessesStoreIntoOneFileAtOnce) {
  test::TempDir dir;
  {
    ResultsFile file;
    ASSERT_TRUE(file.OpenAtStartup(dir.path(), nullptr));
  }
  const std::string path = (dir / "PDB.sqlite").string();

  // The other process: its stations start when the pipe says so.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(2);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int s = 0; s < kChildThreads; ++s)
      threads.emplace_back([&, s] {
        if (!StoreSeries(path, kThreads + s, nullptr).empty()) ++failures;
      });
    for (auto& t : threads) t.join();
    _exit(failures.load() == 0 ? 0 : 1);
  }
  close(go[0]);

  std::atomic<bool> start{false};
  std::mutex mutex;
  std::vector<std::string> boxes;
  std::vector<std::thread> threads;
  for (int s = 0; s < kThreads; ++s)
    threads.emplace_back([&, s] {
      auto b = StoreSeries(path, s, &start);
      std::lock_guard<std::mutex> lock(mutex);
      boxes.insert(boxes.end(), b.begin(), b.end());
    });
  ASSERT_EQ(write(go[1], "g", 1), 1);
  start = true;
  for (auto& t : threads) t.join();
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's stores failed";
  EXPECT_TRUE(boxes.empty()) << boxes.front();

  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(path, false));
    EXPECT_EQ(Cell(raw, "PRAGMA integrity_check"), "ok");
    // The file stays one self-contained file other stations can copy and import.
    EXPECT_EQ(Cell(raw, "PRAGMA journal_mode"), "delete");
  }
  EXPECT_EQ(ResultsFile::WholeFileDamageText(path), "");
  ResultsStore db;
  ASSERT_TRUE(db.File().Open(path, false, nullptr));
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), rows, nullptr));
  EXPECT_EQ(rows.size(), static_cast<size_t>(kThreads + kChildThreads) * kPerStation);
  std::map<uint32_t, int> seen;
  for (const ResultsRecord& row : rows) {
    ++seen[row.Serial()];
    ResultsRecord want = StationRecord(row.Serial());
    want.index = row.index;
    want.date = StoredDate(want.date);
    want.printDate = StoredDate(want.printDate);
    want.produced = StoredDate(want.produced);
    EXPECT_TRUE(row == want) << "record of " << row.Serial() << " not whole";
  }
  for (int s = 0; s < kThreads + kChildThreads; ++s)
    for (uint32_t i = 0; i < kPerStation; ++i)
      EXPECT_EQ(seen[FirstSerial(s) + i], 1) << FirstSerial(s) + i;
}

}  // namespace
}  // namespace zr3
