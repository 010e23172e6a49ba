// Writers killed with SIGKILL in the middle of their work leave a sound
// results file that holds exactly the records whose transactions committed:
// single writes, whole imports, and verification runs of the built program.
// The moments of the kills come from a fixed seed, so a failure repeats.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "StorageTestSupport.h"
#include "storage/ResultsMerge.h"
#include "storage/ResultsStore.h"

extern char** environ;

namespace zr3 {
namespace {

namespace fs = std::filesystem;
using test::Cell;

constexpr uint32_t kSeed = 20260115;

// A forked child that reports progress as 32-bit words through a pipe.
class Child {
 public:
  template <typename Body>
  explicit Child(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int fd = fds[1];
      body([fd](uint32_t word) {
        if (write(fd, &word, sizeof word) != sizeof word) _exit(4);
      });
      _exit(0);
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() {
    if (fd_ >= 0) close(fd_);
  }
  bool Started() const { return pid_ > 0 && fd_ >= 0; }
  // Blocks for the next word; false when the child ended.
  bool Next(uint32_t* word) { return read(fd_, word, sizeof *word) == sizeof *word; }
  // Kills the child and collects what it reported before it died.
  std::vector<uint32_t> KillAndDrain(bool* signalled) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    *signalled = WIFSIGNALED(status);
    std::vector<uint32_t> rest;
    uint32_t w;
    while (Next(&w)) rest.push_back(w);
    return rest;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

void SleepUs(int us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

// The file is sound and every row reads back whole.
void ExpectSound(const std::string& path, std::vector<ResultsRecord>& rows) {
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(path, false));
    EXPECT_EQ(Cell(raw, "PRAGMA integrity_check"), "ok");
  }
  ResultsStore db;  // opening also rolls back what the kill interrupted
  ASSERT_TRUE(db.File().Open(path, false, nullptr));
  rows.clear();
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), rows, nullptr));
}

std::multiset<uint32_t> Serials(const std::vector<ResultsRecord>& rows) {
  std::multiset<uint32_t> s;
  for (const ResultsRecord& r : rows) s.insert(r.Serial());
  return s;
}

TEST(CrashSafetyTest, KilledWriterLosesNoReturnedWrite) {
  test::TempDir dir;
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  }
  const std::string path = (dir / "PDB.sqlite").string();
  std::mt19937 gen(kSeed);
  std::multiset<uint32_t> committed;
  size_t returnedWrites = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const uint32_t first = 100000u * static_cast<uint32_t>(round + 1);
    Child child([&](auto report) {
      ResultsStore db;
      if (!db.File().Open(path, false, nullptr)) _exit(2);
      report(0);
      for (uint32_t serial = first;; ++serial) {
        ResultsRecord r = test::MakeRecord(serial, serial % 2 == 0, serial);
        if (!db.WriteResult(r, nullptr, true)) _exit(3);
        report(serial);
      }
    });
    ASSERT_TRUE(child.Started());
    uint32_t word;
    ASSERT_TRUE(child.Next(&word));  // opened
    // Anywhere from before the first write to some dozens of writes in.
    SleepUs(std::uniform_int_distribution<int>(0, 40000)(gen));
    bool signalled = false;
    const std::vector<uint32_t> returned = child.KillAndDrain(&signalled);
    ASSERT_TRUE(signalled) << "writer ended on its own";

    std::vector<ResultsRecord> rows;
    ExpectSound(path, rows);
    std::multiset<uint32_t> stored = Serials(rows);
    // Every returned write is there once; besides them at most the write
    // the kill met, and nothing of earlier rounds went.
    std::multiset<uint32_t> expected = committed;
    for (uint32_t s : returned) expected.insert(s);
    const uint32_t inFlight = returned.empty() ? first : returned.back() + 1;
    if (stored.count(inFlight) == 1 && !expected.count(inFlight)) expected.insert(inFlight);
    EXPECT_EQ(stored, expected);
    committed = stored;
    returnedWrites += returned.size();
  }
  std::printf("writes returned before the kills: %zu, records stored: %zu\n", returnedWrites,
              committed.size());
}

TEST(CrashSafetyTest, KilledImportAppendsAllOrNothing) {
  test::TempDir dir;
  const fs::path source = dir / "source" / "PDB.sqlite";
  fs::create_directories(source.parent_path());
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().OpenAtStartup(source.parent_path(), nullptr));
    for (uint32_t s = 0; s < 150; ++s) {
      ResultsRecord r = test::MakeRecord(5000 + s, s % 3 == 0, s);
      ASSERT_TRUE(db.WriteResult(r, nullptr, false));
    }
  }
  const fs::path local = dir / "local" / "PDB.sqlite";
  fs::create_directories(local.parent_path());
  std::mt19937 gen(kSeed + 1);
  int merged = 0, none = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round starts from a local file of its own with a few records.
    fs::remove(local);
    {
      ResultsStore db;
      ASSERT_TRUE(db.File().OpenAtStartup(local.parent_path(), nullptr));
      for (uint32_t s = 0; s < 3; ++s) {
        ResultsRecord r = test::MakeRecord(90 + s, false, s);
        ASSERT_TRUE(db.WriteResult(r, nullptr, false));
      }
    }
    Child child([&](auto report) {
      ResultsStore db;
      ResultsMerge merge(db.File());
      if (!db.File().Open(local.string(), false, nullptr)) _exit(2);
      report(0);
      if (!merge.MergeResults(source.string(), nullptr)) _exit(3);
      report(1);
      pause();  // stays until killed, so that every round ends the same way
    });
    ASSERT_TRUE(child.Started());
    uint32_t word;
    ASSERT_TRUE(child.Next(&word));  // opened
    SleepUs(std::uniform_int_distribution<int>(0, 30000)(gen));
    bool signalled = false;
    const std::vector<uint32_t> reported = child.KillAndDrain(&signalled);
    ASSERT_TRUE(signalled);

    std::vector<ResultsRecord> rows;
    ExpectSound(local.string(), rows);
    const std::multiset<uint32_t> stored = Serials(rows);
    size_t imported = 0;
    for (uint32_t s : stored) imported += s >= 5000 ? 1 : 0;
    EXPECT_EQ(stored.size() - imported, 3u);  // the local records stay
    if (!reported.empty()) EXPECT_EQ(imported, 150u) << "a returned import must be whole";
    EXPECT_TRUE(imported == 0 || imported == 150) << imported << " of 150 imported";
    (imported == 150 ? merged : none)++;
  }
  // Not an assertion on speed, only what the rounds met: printed for the log.
  std::printf("imports killed before commit: %d, after: %d\n", none, merged);
}

// Runs of the built program (verification on the in-process simulators)
// killed at random moments, all into one results file.
TEST(CrashSafetyTest, KilledVerificationRunStoresItsRecordWholeOrNot) {
  const fs::path program = fs::path(ZR3_BINARY_DIR) / "zr3-vestora";
  if (!fs::exists(program)) GTEST_SKIP() << "build the target zr3-vestora first";
  test::TempDir home;
  // A simulated run stores into the training file.
  const std::string path = (home / "PDB-training.sqlite").string();
  std::mt19937 gen(kSeed + 2);
  size_t before = 0;
  int finishedRuns = 0, killedStored = 0, killedNot = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> args{program.string(),     "--headless", "--home",
                                  home.path().string(), "--yes",      "--verifier",
                                  "Петров П.П.",        "verify",     "--simulate"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // A run takes about a tenth of a second; some rounds let it finish.
    SleepUs(std::uniform_int_distribution<int>(0, 110000)(gen));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const bool finished = WIFEXITED(status);
    if (finished) EXPECT_EQ(WEXITSTATUS(status), 0);
    if (!fs::exists(path)) {
      EXPECT_FALSE(finished) << "a finished run left no results file";
      continue;
    }
    std::vector<ResultsRecord> rows;
    ExpectSound(path, rows);
    // One whole record per run that got as far as its store, none otherwise.
    if (finished) {
      EXPECT_EQ(rows.size(), before + 1);
      ++finishedRuns;
    } else {
      EXPECT_TRUE(rows.size() == before || rows.size() == before + 1) << rows.size();
      (rows.size() > before ? killedStored : killedNot)++;
    }
    before = rows.size();
  }
  std::printf("runs finished: %d, killed after their store: %d, killed before: %d\n", finishedRuns,
              killedStored, killedNot);
}

}  // namespace
}  // namespace zr3
