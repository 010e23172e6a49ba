#pragma once
// A real results file in a temporary folder, with records written into it.
#include <gtest/gtest.h>

#include <vector>

#include "RecordBuilder.h"
#include "storage/ResultsStore.h"
#include "storage/StorageTestSupport.h"

namespace zr3::test {

struct ResultsFileRig {
  TempDir dir;
  ResultsStore db;
  RecordingReporter reporter;

  ResultsFileRig() { EXPECT_TRUE(db.File().OpenAtStartup(dir.path(), &reporter)); }

  // A sound model-1 record of a serial, printed (and run) at the given time.
  ResultsRecord Store(uint32_t serial, SystemTime printed, int mode = 0,
                      const char* verifier = "Петров П.П.") {
    ResultsRecord r = RecordBuilder(1, 0x0500).Serial(serial).Verifier(verifier).Mode(mode);
    r.printDate = printed;
    r.date = printed;
    r.periodical = 0;
    EXPECT_TRUE(db.WriteResult(r, &reporter, false));
    return r;
  }

  std::vector<ResultsRecord> All() {
    std::vector<ResultsRecord> rows;
    EXPECT_TRUE(db.ReadResults(ResultsQuery::All(), rows, &reporter));
    return rows;
  }
};

inline SystemTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return SystemTime::Make(y, mo, d, h, mi, s);
}

}  // namespace zr3::test
