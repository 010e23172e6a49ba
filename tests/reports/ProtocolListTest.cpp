#include "reports/ProtocolList.h"

#include <gtest/gtest.h>

#include "ResultsFileRig.h"
#include "app/FileHelpers.h"
#include "app/Identity.h"
#include "app/Settings.h"

namespace zr3 {
namespace {

using test::At;

TEST(ProtocolListTest, SerialEntriesByTheirDigitsEachOnce) {
  SerialEntryList list;
  struct Step {
    const char* text;
    bool added;
  } steps[] = {
      {"12-34", true},         // typed as printed
      {"", false},             // an empty field adds nothing
      {"001234", false},       // the same number again
      {"*23000417*\r", true},  // a scanner's framing drops out
      {"abc", true},           // no digits: 0, once
      {"-", false},
  };
  for (const Step& s : steps) EXPECT_EQ(list.AddEntry(s.text), s.added) << s.text;
  EXPECT_EQ(list.Numbers(), (std::vector<uint32_t>{1234, 23000417, 0}));
  EXPECT_EQ(SerialEntryList::RowNumberText(0), "001");
  // The serial as the device and every document print it.
  EXPECT_EQ(SerialEntryList::SerialText(1234), FormatSerialNumber(1234));
  EXPECT_EQ(SerialEntryList::SerialText(23000417), "23-000417");
  EXPECT_EQ(SerialEntryList::SerialText(10000001), "10-000001");

  EXPECT_FALSE(list.Remove(-1));
  EXPECT_FALSE(list.Remove(3));
  EXPECT_TRUE(list.Remove(0));
  EXPECT_EQ(list.Numbers(), (std::vector<uint32_t>{23000417, 0}));
  list.Clear();
  EXPECT_TRUE(list.Numbers().empty());
}

TEST(ProtocolListTest, ChoicesComeBackFromTheProfile) {
  test::TempDir dir;
  CProfileStore store(dir / "settings.ini");
  const SystemTime today = At(2026, 4, 9, 15, 30, 0);
  ProtocolListChoices fresh = ProtocolListChoices::Load(store, today);
  // The time of day is cut off: 15:30 on 9 April becomes midnight.
  EXPECT_EQ(fresh.date, At(2026, 4, 9));
  EXPECT_FALSE(fresh.changeData);
  EXPECT_EQ(fresh.maker, 0);
  EXPECT_EQ(fresh.periodical, 1);

  ProtocolListChoices c;
  c.date = At(2025, 1, 31);
  c.familyInd = 2;
  c.changeData = true;
  c.maker = 1;
  ASSERT_TRUE(c.Save(store));
  // Save writes all seven keys, including "periodical", which this test leaves at its initial
  // value.
  for (const char* key :
       {"day", "month", "year", "changedata", "FamilyInd", "manufacturer", "periodical"})
    EXPECT_TRUE(store.Find(settings::kSecReportsVestora, key)) << key;
  const ProtocolListChoices back = ProtocolListChoices::Load(store, today);
  EXPECT_EQ(back.date, At(2025, 1, 31));  // the 31st stays the 31st
  EXPECT_EQ(back.familyInd, 2);
  EXPECT_TRUE(back.changeData);
  EXPECT_EQ(back.maker, 1);

  // An unknown maker falls back to 0. A year of 0 spoils the whole date, so today replaces it
  // although the stored day and month are still valid.
  store.WriteInt(settings::kSecReportsVestora, "manufacturer", 7);
  store.WriteInt(settings::kSecReportsVestora, "year", 0);
  const ProtocolListChoices odd = ProtocolListChoices::Load(store, today);
  EXPECT_EQ(odd.maker, 0);
  EXPECT_EQ(odd.date, At(2026, 4, 9));
}

// Gives each test a fresh file with four records of three devices. The targets hold plain pointers
// to the fixture's own members, which therefore have to live as long as the run.
struct ProtocolListRun : ::testing::Test {
  test::ResultsFileRig rig;
  ReportDataTargets targets;
  EquipmentList header{{"Стенд", "R"}, {"", ""}, {"", ""}, {"", ""}};
  void SetUp() override {
    rig.Store(1001, At(2025, 1, 10, 9, 0, 0));
    rig.Store(1001, At(2025, 2, 10, 9, 0, 0), 1, "Инспектор А.А.");  // newest of either mode
    rig.Store(1002, At(2025, 1, 11, 9, 0, 0));
    rig.Store(1003, At(2025, 1, 12, 9, 0, 0));
    targets.results = &rig.db;
    targets.reporter = &rig.reporter;
    targets.header = &header;
    targets.useHeader = true;
    targets.reportPath = rig.dir / "Report.htm";
  }
};

TEST_F(ProtocolListRun, UntickedChangeShowsTheStoredDataAndWritesNothing) {
  const auto before = rig.All();
  ProtocolListChoices choices;
  choices.changeData = false;
  choices.verifier = "Новиков Н.Н.";
  // Records come back in the order asked for, not by serial or date; 9999 is reported and skipped
  // without stopping the others.
  const ProtocolListOutcome out = RunProtocolList(rig.db, {1003, 9999, 1001}, choices, targets);
  ASSERT_TRUE(out.shown);
  ASSERT_EQ(rig.reporter.boxes.size(), 1u);
  EXPECT_EQ(rig.reporter.boxes[0].text, "Для прибора №9999 не найдены результаты поверки!");
  EXPECT_EQ(rig.reporter.boxes[0].style, mb::kExclamation);
  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(out.records[0].Serial(), 1003u);
  EXPECT_EQ(out.records[1].verifier, "Инспектор А.А.");
  EXPECT_EQ(out.serials, (std::vector<uint32_t>{1003, 1001}));
  // The whole file is compared with the copy taken before the run, so neither the other verifier
  // nor the date of the choices may have reached it.
  EXPECT_EQ(rig.All(), before);
  std::string page, error;
  ASSERT_TRUE(gReadTxtFile(targets.reportPath, page, error)) << error;
  EXPECT_EQ(page, out.page);
  EXPECT_NE(page.find("Инспектор А.А."), std::string::npos);
  EXPECT_NE(page.find("Стенд"), std::string::npos);
}

TEST_F(ProtocolListRun, TickedChangeIsStoredAndShown) {
  ProtocolListChoices choices;
  choices.changeData = true;
  choices.verifier = "Новиков Н.Н.";
  choices.date = At(2025, 3, 3);
  choices.maker = 1;
  const ProtocolListOutcome out = RunProtocolList(rig.db, {1002}, choices, targets);
  ASSERT_TRUE(out.shown);
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(out.records[0].verifier, "Новиков Н.Н.");
  EXPECT_EQ(out.records[0].printDate, At(2025, 3, 3, 9, 0, 0));  // its own time of day kept
  EXPECT_EQ(out.records[0].periodical, 1);
  EXPECT_EQ(out.records[0].manufacturer, "VUD");
  EXPECT_NE(out.page.find("Новиков Н.Н."), std::string::npos);
  std::vector<ResultsRecord> stored;
  ASSERT_TRUE(rig.db.ReadResults(ResultsQuery::LatestOfSerialByPrintDate(1002), stored, nullptr));
  EXPECT_EQ(stored[0].verifier, "Новиков Н.Н.");
  EXPECT_EQ(stored[0].stateRegister, "40312-11");
}

TEST_F(ProtocolListRun, NothingFoundEndsWithItsMessage) {
  // An empty list ends quietly, with no message at all.
  const ProtocolListOutcome none = RunProtocolList(rig.db, {}, {}, targets);
  EXPECT_FALSE(none.shown);
  EXPECT_TRUE(rig.reporter.boxes.empty());
  const ProtocolListOutcome out = RunProtocolList(rig.db, {7, 8}, {}, targets);
  EXPECT_FALSE(out.shown);
  // Two boxes name the missing devices 7 and 8, and the third, at index 2, sums up that nothing
  // was found.
  ASSERT_EQ(rig.reporter.boxes.size(), 3u);
  EXPECT_EQ(rig.reporter.boxes[2].text, "Не найдено данных ни для одного прибора!");
  EXPECT_EQ(rig.reporter.boxes[2].style, mb::kInformation);
  EXPECT_FALSE(std::filesystem::exists(targets.reportPath));
}

}  // namespace
}  // namespace zr3
