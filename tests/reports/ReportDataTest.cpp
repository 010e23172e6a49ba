#include "reports/ReportData.h"

#include <gtest/gtest.h>

#include "ResultsFileRig.h"
#include "app/Cp1251.h"
#include "app/FileHelpers.h"

namespace zr3 {
namespace {

using test::At;

TEST(ReportDataTest, MakerTextsByIndex) {
  const struct {
    int maker;
    const char *name, *reg;
  } cases[] = {{1, "VUD", "40312-11"},
               {0, "KELVORAN", "61127-17"},
               {5, "KELVORAN", "61127-17"},
               {-1, "KELVORAN", "61127-17"}};
  for (const auto& c : cases) {
    std::string m, r;
    MakerTexts(c.maker, m, r);
    EXPECT_EQ(m, c.name) << c.maker;
    EXPECT_EQ(r, c.reg) << c.maker;
  }
}

TEST(ReportDataTest, ChangedInPlaceVerifierCutTo50Characters) {
  std::vector<ResultsRecord> records(2, test::RecordBuilder(1, 0x0500));
  ReportDataChange change;
  for (int i = 0; i < 120; ++i) change.verifier += "Я";  // UTF-8, two bytes each
  change.date = At(2025, 5, 6);                          // a day, as the protocol list gives it
  change.maker = 1;
  change.periodical = 1;
  records[1].printDate = At(2024, 1, 2, 23, 59, 58);
  ApplyReportData(change, records);
  // The day moves; each record keeps its own time of day (never 00:00:00).
  EXPECT_EQ(records[0].printDate, At(2025, 5, 6, 10, 30, 0));
  EXPECT_EQ(records[1].printDate, At(2025, 5, 6, 23, 59, 58));
  for (const ResultsRecord& r : records) {
    EXPECT_EQ(cp1251::CharCount(r.verifier), ResultsRecord::kStoredVerifierChars);
    EXPECT_EQ(r.manufacturer, "VUD");
    EXPECT_EQ(r.stateRegister, "40312-11");
    EXPECT_EQ(r.periodical, 1);
  }
}

// On a real results file: the shown records change, every other row and
// field stays as it was; the rebuilt page is written.
TEST(ReportDataTest, StoredInTheResultsFileNothingElseTouched) {
  test::ResultsFileRig rig;
  rig.Store(501, At(2025, 1, 10, 9, 0, 0));
  rig.Store(502, At(2025, 1, 11, 9, 0, 0));
  rig.Store(503, At(2025, 1, 12, 9, 0, 0));
  const std::vector<ResultsRecord> before = rig.All();
  ASSERT_EQ(before.size(), 3u);

  std::vector<ResultsRecord> shown{before[0], before[2]};
  ReportDataChange change{"Смирнова Е.В.", At(2025, 2, 1, 10, 30, 0), 1, 1};
  ReportDataTargets t;
  t.results = &rig.db;
  t.reporter = &rig.reporter;
  t.reportPath = rig.dir / "Report.htm";
  std::string page;
  ASSERT_TRUE(UpdateReportData(change, shown, true, t, &page));
  EXPECT_TRUE(rig.reporter.boxes.empty());

  const std::vector<ResultsRecord> after = rig.All();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1], before[1]);
  for (int i : {0, 2}) {
    ResultsRecord expect = before[i];
    expect.verifier = "Смирнова Е.В.";
    expect.printDate = At(2025, 2, 1, 9, 0, 0);  // the record's own time of day
    expect.manufacturer = "VUD";
    expect.stateRegister = "40312-11";
    expect.periodical = 1;
    EXPECT_EQ(after[i], expect) << i;
    EXPECT_EQ(shown[i / 2], expect) << i;
  }
  std::string written, error;
  ASSERT_TRUE(gReadTxtFile(t.reportPath, written, error));
  EXPECT_EQ(written, page);
  EXPECT_NE(page.find("Смирнова Е.В."), std::string::npos);

  // Without rebuild no page is made.
  std::filesystem::remove(t.reportPath);
  page.clear();
  ASSERT_TRUE(UpdateReportData(change, shown, false, t, &page));
  EXPECT_TRUE(page.empty());
  EXPECT_FALSE(std::filesystem::exists(t.reportPath));
}

}  // namespace
}  // namespace zr3
