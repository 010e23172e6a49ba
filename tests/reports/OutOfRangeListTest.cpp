#include "reports/OutOfRangeList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "RecordBuilder.h"

namespace zr3 {
namespace {

using Row = OutOfRangeList::RowTexts;

TEST(OutOfRangeListTest, RowTexts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    OutOfRangeEntry entry;
    Row row;
  };
  // Numbers are rounded to three decimals and lose trailing zeros down to one. A failed value can
  // therefore look like its limit: 0.26675 and the upper limit 0.2667 both print as 0.267. NaN
  // prints as dashes.
  const Case cases[] = {
      {{"t1.2", "°С", 0.5f, 2.0f, 2.125f}, {"1", "t1.2(°С)", "0.5 - 2.0", "2.125"}},
      {{"V1.1", "м3", 32.0f, 32.0f, 31.9995f}, {"1", "V1.1(м3)", "32.0 - 32.0", "32.0"}},
      {{"Qтв.1", "ГДж", 0.2589f, 0.2667f, 0.26675f}, {"1", "Qтв.1(ГДж)", "0.259 - 0.267", "0.267"}},
      {{"P2.1", "МПа", 1.5984f, 1.6016f, nan}, {"1", "P2.1(МПа)", "1.598 - 1.602", "---"}},
      {{"M1.2", "т", 31.327f, 31.389f, -123456789.0f},
       {"1", "M1.2(т)", "31.327 - 31.389", "-123456792.0"}},  // 12 characters: fits,
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutOfRangeList::FormatRow(0, c.entry), c.row) << c.entry.name;
  }
  EXPECT_EQ(OutOfRangeList::FormatRow(41, cases[0].entry).number, "42");
}

TEST(OutOfRangeListTest, AppendsAccumulateUntilCleared) {
  OutOfRangeList list;
  int changes = 0;
  list.SetChangedCallback([&changes] { ++changes; });

  // Two step checks with two values each: rows 1 to 4, the first check first.
  const ResultsRecord r = test::RecordBuilder(3, 0x0500)
                              .Set("t1.1", 1, 0)
                              .Set("V2.2", 1, 0)
                              .Set("P1.1", 1, 0)
                              .Set("P3.2", 1, 0);
  std::vector<OutOfRangeEntry> step1, step2;
  CollectOutOfRange(0, r, step1);
  CollectOutOfRange(2, r, step2);
  ASSERT_EQ(step1.size(), 2u);
  ASSERT_EQ(step2.size(), 2u);
  list.Append(step1);
  list.Append(step2);
  std::vector<Row> rows = list.Rows();
  ASSERT_EQ(rows.size(), 4u);
  const char* const names[] = {"t1.1(°С)", "V2.2(м3)", "P1.1(МПа)", "P3.2(МПа)"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].number, std::to_string(i + 1));
    EXPECT_EQ(rows[i].name, names[i]);
  }
  EXPECT_EQ(changes, 2);

  // Closed by hand, then a further check shows only the new entries.
  list.Clear();
  EXPECT_TRUE(list.Empty());
  list.Append(step2);
  rows = list.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, "1");
  EXPECT_EQ(rows[0].name, "P1.1(МПа)");
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(list.Entries(), step2);
}

// The worker appends while the operator closes the window: every append
// lands whole or is cleared whole, never half.
TEST(OutOfRangeListTest, AppendAndClearFromTwoThreads) {
  OutOfRangeList list;
  const std::vector<OutOfRangeEntry> batch{{"a.1", "u", 0, 1, 2},
                                           {"b.1", "u", 0, 1, 3},
                                           {"c.1", "u", 0, 1, 4}};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i) list.Append(batch);
    done = true;
  });
  int torn = 0;
  while (!done) {
    const std::vector<OutOfRangeEntry> seen = list.Entries();
    if (seen.size() % 3 != 0) ++torn;
    for (size_t i = 0; i + 2 < seen.size(); i += 3) {
      if (seen[i].name != "a.1" || seen[i + 2].name != "c.1") ++torn;
    }
    list.Clear();
  }
  worker.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(list.Size() % 3, 0u);
}

}  // namespace
}  // namespace zr3
