// A whole verification on the real clock: the program against the simulator
// program, over a real Unix socket and a real pty. Slow by nature (the run's
// own waits add up to well over a minute), hence its own test program.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/Cp1251.h"
#include "realtime/RealTimeRun.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

// Rows of "Results" in the results file, or -1 when it cannot be read.
int ResultRows(const fs::path& file, const std::string& serial) {
  sqlite3* db = nullptr;
  int rows = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*), SUM(\"Serial\" = ?) FROM \"Results\"", -1, &st,
                           nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(st, 1, std::stoll(serial));
      if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == sqlite3_column_int(st, 1))
        rows = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

TEST(RealTimeRun, SoundDeviceAgainstSimulatorProgram) {
  realtime::RunSpec spec;
  spec.vestora = fs::path(ZR3_BINARY_DIR) / "zr3-vestora";
  spec.sim = fs::path(ZR3_BINARY_DIR) / "sim" / "zr3-sim";
  ASSERT_TRUE(fs::exists(spec.vestora)) << spec.vestora;
  ASSERT_TRUE(fs::exists(spec.sim)) << spec.sim;
  spec.serial = "12345678";

  test::TempDir dir;
  const realtime::RunResult r = realtime::RunVerification(dir.path(), spec);
  ASSERT_TRUE(r.failure.empty()) << r.failure;
  const std::string log = cp1251::ToUtf8(realtime::ReadBytes(r.log));
  ASSERT_FALSE(r.timedOut) << "killed after " << spec.limitSeconds << " s\n" << log;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err << log;
  EXPECT_EQ(realtime::Field(r.out, "serial"), "12-345678") << r.out;
  EXPECT_EQ(realtime::Field(r.out, "verdict"), "ГОДЕН") << r.out << log;
  EXPECT_EQ(realtime::Field(r.out, "report"), (r.home / "Report.htm").string());

  // Both measuring points were passed, once: a sound device needs no second pass.
  const realtime::Waits waits = realtime::AnnouncedWaits(r.out);
  EXPECT_EQ(waits.count, 7) << r.out;

  const std::string page = realtime::ReadBytes(r.home / "Report.htm");
  ASSERT_FALSE(page.empty());
  EXPECT_NE(page.find(cp1251::FromUtf8("ГОДЕН")), std::string::npos);  // Windows-1251
  EXPECT_EQ(page.find("ГОДЕН"), std::string::npos);
  EXPECT_EQ(page.find(cp1251::FromUtf8("НЕ ГОДЕН")), std::string::npos);

  EXPECT_EQ(ResultRows(r.home / "PDB.sqlite", spec.serial), 1);
  EXPECT_EQ(r.simExitCode, 0);  // stopped cleanly by SIGTERM
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "pln5")));
}

}  // namespace
}  // namespace zr3
