#include "reports/ArchiveSearch.h"

#include <gtest/gtest.h>

#include "ResultsFileRig.h"
#include "app/Settings.h"

namespace zr3 {
namespace {

using test::At;

TEST(ArchiveSearchTest, CriteriaComeBackFromTheProfileInvalidDaysBecomeToday) {
  test::TempDir dir;
  CProfileStore store(dir / "settings.ini");
  const SystemTime today = At(2026, 4, 9);
  const ArchiveSearchCriteria fresh = ArchiveSearchCriteria::Load(store, today);
  EXPECT_EQ(fresh.serial, 1u);
  EXPECT_TRUE(fresh.useSerial);
  EXPECT_FALSE(fresh.useDates);
  EXPECT_EQ(fresh.from, (ArchiveDay{9, 4, 26}));
  EXPECT_EQ(fresh.to, (ArchiveDay{9, 4, 26}));

  // Both flags are the opposite of their defaults, and the serial and dates differ too, so a field
  // that Save dropped would come back as a default and fail below.
  ArchiveSearchCriteria c;
  c.serial = 12345678;
  c.useSerial = false;
  c.useDates = true;
  c.from = {31, 1, 25};
  c.to = {28, 2, 26};
  ASSERT_TRUE(c.Save(store));
  const ArchiveSearchCriteria back = ArchiveSearchCriteria::Load(store, today);
  EXPECT_EQ(back.serial, 12345678u);
  EXPECT_FALSE(back.useSerial);
  EXPECT_TRUE(back.useDates);
  EXPECT_EQ(back.from, c.from);
  EXPECT_EQ(back.to, c.to);
  EXPECT_EQ(store.GetString(settings::kSecArchReports, "D1.Year"), "25");

  // A stored month 13 is no date: that day alone becomes today.
  store.WriteInt(settings::kSecArchReports, "D2.Mon", 13);
  EXPECT_EQ(ArchiveSearchCriteria::Load(store, today).to, (ArchiveDay{9, 4, 26}));
  EXPECT_EQ(ArchiveSearchCriteria::Load(store, today).from, c.from);
  // 2300 less 2000 is 300, which a byte cannot hold: 300 & 0xFF leaves 44, so the year wraps
  // instead of being refused.
  EXPECT_EQ(ArchiveDay::FromDate(At(2300, 1, 2)).year2, 300 & 0xFF);
}

TEST(ArchiveSearchTest, NeitherCriterionIsRefused) {
  ArchiveSearchCriteria c;
  c.useSerial = false;
  c.useDates = false;
  EXPECT_EQ(c.Check(), "Выберите не менее одного критерия для поиска!");
  c.useDates = true;
  // An empty text means the search may go ahead; one criterion is enough.
  EXPECT_EQ(c.Check(), "");
}

TEST(ArchiveSearchTest, SerialTextLosesItsDashes) {
  const struct {
    const char* text;
    uint32_t serial;
  } cases[] = {{"12-345678", 12345678}, {"001234", 1234}, {"", 0}, {"abc", 0},
               {"12a34", 12},           {" 5-5", 55}};
  for (const auto& c : cases) EXPECT_EQ(ArchiveSerialFromText(c.text), c.serial) << c.text;
}

TEST(ArchiveSearchTest, SearchOnAResultsFile) {
  test::ResultsFileRig rig;
  rig.Store(100, At(2025, 6, 30, 23, 59, 59));
  rig.Store(100, At(2025, 7, 1, 0, 0, 0));
  rig.Store(200, At(2025, 6, 15, 12, 0, 0));
  rig.Store(100, At(2025, 6, 1, 0, 0, 0), 1);  // acceptance control
  rig.Store(100, At(2025, 5, 31, 23, 59, 59));

  // Joining the rows into one string checks their order as well as their presence. EXPECT is used
  // because a gtest ASSERT cannot return from a lambda that yields a string.
  auto serials = [&](const ArchiveSearchCriteria& c, int mode) {
    std::vector<ResultsRecord> found;
    EXPECT_TRUE(rig.db.ReadResults(c.Query(mode), found, &rig.reporter));
    std::string s;
    for (const ResultsRecord& r : found)
      s += std::to_string(r.Serial()) + "@" + r.printDate.ToIsoText() + ";";
    return s;
  };
  ArchiveSearchCriteria c;
  c.serial = 100;
  c.useSerial = true;
  c.useDates = false;
  // Rows come by print date, not in stored order: 31 May was stored last and is listed first.
  EXPECT_EQ(serials(c, 0),
            "100@2025-05-31 23:59:59;100@2025-06-30 23:59:59;100@2025-07-01 00:00:00;");
  EXPECT_EQ(serials(c, 1), "100@2025-06-01 00:00:00;");

  // June: the last second of the last day is in, midnight after it is out.
  c.useDates = true;
  c.from = {1, 6, 25};
  c.to = {30, 6, 25};
  EXPECT_EQ(serials(c, 0), "100@2025-06-30 23:59:59;");
  // Dates alone ignore the serial.
  c.useSerial = false;
  EXPECT_EQ(serials(c, 0), "200@2025-06-15 12:00:00;100@2025-06-30 23:59:59;");
  // A range that ends before it starts finds nothing.
  c.from = {1, 7, 25};
  EXPECT_EQ(serials(c, 0), "");
}

TEST(ArchiveSearchTest, ListRowsAndTickedIndexes) {
  ResultsListEntry e;
  e.index = 17;
  e.serial = 23000417;
  e.verifier = "Иванов И.И.";
  e.printDate = At(2025, 3, 7, 9, 5, 1);
  // The position is zero-based, so 4 shows as "5"; the entry's key 17 plays no part in the row
  // number.
  const ArchiveRow row = ArchiveRowOf(4, e);
  EXPECT_EQ(row.number, "5");
  EXPECT_EQ(row.serial, "23-000417");
  EXPECT_EQ(row.date, "07.03.2025 09:05:01");
  EXPECT_EQ(row.verifier, "Иванов И.И.");

  // The keys are taken in list order, not sorted.
  std::vector<ResultsListEntry> found(5, e);
  const int32_t keys[] = {40, 10, 30, 20, 50};
  for (int i = 0; i < 5; ++i) found[i].index = keys[i];
  // Ticks match entries by position: places 0, 2 and 4 give keys 40, 30 and 50.
  EXPECT_EQ(TickedIndexes(found, {true, false, true, false, true}),
            (std::vector<int32_t>{40, 30, 50}));
  EXPECT_TRUE(TickedIndexes(found, {false, false, false, false, false}).empty());
}

}  // namespace
}  // namespace zr3
