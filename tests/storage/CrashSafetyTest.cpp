// A writer killed with SIGKILL in the middle of its writes leaves a sound
// file that holds every record whose write had returned.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "storage/ResultsDatabase.h"
#include "StorageTestSupport.h"

namespace zr3 {
namespace {

using test::Cell;

TEST(CrashSafetyTest, KilledWriterLosesNoReturnedWrite) {
  test::TempDir dir;
  {
    ResultsDatabase db;
    ASSERT_TRUE(db.OpenAtStartup(dir.path(), nullptr));
  }
  const std::string path = (dir / "PDB.sqlite").string();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    ResultsDatabase db;
    if (!db.Open(path, false, nullptr)) _exit(2);
    for (uint32_t serial = 1;; ++serial) {
      ResultsRecord r = test::MakeRecord(serial, serial % 2 == 0, serial);
      if (!db.WriteResult(r, nullptr, true)) _exit(3);
      if (write(fds[1], &serial, sizeof serial) != sizeof serial) _exit(4);
    }
  }
  close(fds[1]);
  std::set<uint32_t> returned;
  uint32_t serial;
  while (returned.size() < 60 && read(fds[0], &serial, sizeof serial) == sizeof serial)
    returned.insert(serial);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // Writes that returned after the last one read are in the pipe still.
  while (read(fds[0], &serial, sizeof serial) == sizeof serial) returned.insert(serial);
  close(fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own: " << status;
  ASSERT_GE(returned.size(), 60u);

  ResultsDatabase db;  // opening also rolls back what the kill interrupted
  ASSERT_TRUE(db.Open(path, false, nullptr));
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(path, false));
  EXPECT_EQ(Cell(raw, "PRAGMA integrity_check"), "ok");
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), rows, nullptr));
  std::set<uint32_t> stored;
  for (const ResultsRecord& r : rows) stored.insert(r.Serial());
  EXPECT_EQ(stored.size(), rows.size());  // no record twice, none half
  for (uint32_t s : returned) EXPECT_TRUE(stored.count(s)) << s;
  EXPECT_LE(rows.size(), returned.size() + 1);  // at most the write the kill met
}

}  // namespace
}  // namespace zr3
