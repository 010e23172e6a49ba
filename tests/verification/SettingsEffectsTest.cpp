#include "verification/SettingsEffects.h"

#include <gtest/gtest.h>

#include "app/Settings.h"
#include "reports/ReportHeader.h"
#include "storage/ResultsStore.h"
#include "storage/StorageTestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

struct SettingsEffectsTest : ::testing::Test {
  test::TempDir program, elsewhere;
  CProfileStore store{program / "settings.ini"};
  ResultsStore results;
  ReportHeader header;
  test::RecordingReporter reporter;
  ProgramSettings current;
  void SetUp() override {
    ASSERT_TRUE(results.File().OpenAtStartup(program.path(), &reporter));
    header.SetDefaultEquipment();
    ASSERT_TRUE(header.WriteDefaultHeaderFile(program.path(), &reporter));
  }
};

TEST_F(SettingsEffectsTest, NewDatabaseFolderReopensTheResultsFileThere) {
  const std::string before = results.File().Path();
  ProgramSettings s = current;
  s.useWorkFolderDb = 0;
  s.workFolderPathDb = elsewhere.path().string();
  const SettingsEffects e =
      ApplyConfirmedSettings(current, s, store, program.path(), results, header, &reporter);
  EXPECT_TRUE(e.written);
  EXPECT_TRUE(e.resultsReopened);
  EXPECT_FALSE(e.headerReloaded);
  EXPECT_TRUE(results.File().IsOpen());
  EXPECT_EQ(fs::path(results.File().Path()), elsewhere / "PDB.sqlite");
  EXPECT_TRUE(fs::exists(elsewhere / "PDB.sqlite"));
  EXPECT_NE(results.File().Path(), before);
  EXPECT_EQ(current, s);
  EXPECT_EQ(ProgramSettings::Load(store), s);
  EXPECT_TRUE(reporter.boxes.empty());
}

TEST_F(SettingsEffectsTest, NewHeaderFileIsReadButTheDatabaseStays) {
  const std::string before = results.File().Path();
  ProgramSettings s = current;
  s.useRostestHeader = 1;
  s.pathVestoraConditions = ReportHeader::DefaultFilePath(program.path()).string();
  const SettingsEffects e =
      ApplyConfirmedSettings(current, s, store, program.path(), results, header, &reporter);
  EXPECT_FALSE(e.resultsReopened);
  EXPECT_TRUE(e.headerReloaded);
  EXPECT_EQ(results.File().Path(), before);
  ASSERT_EQ(header.Equipment().size(), 4u);
  EXPECT_EQ(header.Equipment()[2].name, "Барометр-анероид БАММ-1 № 1636");

  // Only the maker changed: nothing to redo, the key written.
  ProgramSettings m = current;
  m.manufacturer = 1;
  const SettingsEffects e2 =
      ApplyConfirmedSettings(current, m, store, program.path(), results, header, &reporter);
  EXPECT_FALSE(e2.resultsReopened);
  EXPECT_FALSE(e2.headerReloaded);
  EXPECT_EQ(ReadSetting(store, settings::kManufacturer), 1);
}

}  // namespace
}  // namespace zr3
