#include "app/ProgramSettings.h"

#include <gtest/gtest.h>

#include "app/Settings.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

TEST(ProgramSettingsTest, FolderValidation) {
  test::TempDir dir;
  const std::string existing = dir.path().string();
  struct Case {
    int useProgramFolder;
    std::string path;
    bool accepted;
  } cases[] = {
      {1, "/no/such/folder", true},  // the program folder is used: the path is not looked at
      {0, existing, true},
      {0, existing + "/", true},
      {0, "D:\\", true},  // a drive root, even one that cannot be read
      {0, "/", true},
      {0, "D:\\Data\\", false},
      {0, existing + "/missing", false},
      {0, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FolderAccepted(c.useProgramFolder, c.path), c.accepted) << c.path;
}

TEST(ProgramSettingsTest, OkCheckNamesTheFirstFailingValue) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "set1.ini", "[Conditions\\Line1]\r\n");
  ProgramSettings ok;
  ok.useRostestHeader = 1;
  ok.pathVestoraConditions = (dir / "set1.ini").string();
  EXPECT_EQ(ValidateProgramSettings(ok), "");

  ProgramSettings s = ok;
  s.useWorkFolder = 0;
  s.workFolderPath = "/no/such/service";
  s.useWorkFolderDb = 0;
  s.workFolderPathDb = "/no/such/db";
  EXPECT_EQ(ValidateProgramSettings(s), "Указанная папка \"/no/such/service\" не найдена!");
  s.useWorkFolder = 1;
  EXPECT_EQ(ValidateProgramSettings(s), "Указанная папка \"/no/such/db\" не найдена!");
  s.useWorkFolderDb = 1;
  s.pathVestoraConditions = (dir / "none.ini").string();
  EXPECT_EQ(ValidateProgramSettings(s),
            "Указанный файл \"" + (dir / "none.ini").string() + "\" не найден!");
  // A folder is no header file.
  s.pathVestoraConditions = dir.path().string();
  EXPECT_NE(ValidateProgramSettings(s), "");
  // Without the header the path is not checked (and is kept).
  s.useRostestHeader = 0;
  EXPECT_EQ(ValidateProgramSettings(s), "");
  // settings.ini cannot hold every path.
  s.workFolderPathDb = "/data/Müller";
  EXPECT_EQ(ValidateProgramSettings(s),
            "\"/data/Müller\": символ «ü» (U+00FC) нельзя записать в кодировке Windows-1251");
}

TEST(ProgramSettingsTest, ChangesThatNeedTheProgramToReact) {
  const ProgramSettings base;
  struct Case {
    const char* what;
    ProgramSettings after;
    bool results, header;
  };
  // Each copy differs from base in one respect, so a reported change can be traced to its field.
  ProgramSettings folderFlag = base, folder = base, header = base, others = base;
  folderFlag.useWorkFolderDb = 0;
  folder.workFolderPathDb = "/data";
  header.pathVestoraConditions = "/h.ini";
  others.useWorkFolder = 0;
  others.workFolderPath = "/w";
  // The header flag alone does not count as a change of the header file; only its path does.
  others.useRostestHeader = 1;
  others.checkKalibrEnable = 0;
  others.manufacturer = 1;
  others.useBarCodeScanner = 1;
  const Case cases[] = {
      {"nothing", base, false, false},
      {"database folder flag", folderFlag, true, false},
      {"database folder text", folder, true, false},
      {"header file only", header, false, true},
      {"the other values", others, false, false},
  };
  for (const Case& c : cases) {
    const ProgramSettingsChanges ch = CompareProgramSettings(base, c.after);
    EXPECT_EQ(ch.resultsLocation, c.results) << c.what;
    EXPECT_EQ(ch.headerFile, c.header) << c.what;
  }
}

TEST(ProgramSettingsTest, ReadAndWrittenAsTheNineKeys) {
  test::TempDir dir;
  CProfileStore store(dir / "settings.ini");
  const ProgramSettings fresh = ProgramSettings::Load(store);
  // An empty store and a default-constructed value must agree, so the defaults are the same in
  // both places.
  EXPECT_EQ(fresh, ProgramSettings{});
  EXPECT_EQ(fresh.useRostestHeader, 0);
  EXPECT_EQ(fresh.checkKalibrEnable, 1);

  // The flags are moved off their defaults, so a key forgotten by Write or Load would break the
  // comparison below.
  ProgramSettings s;
  s.useWorkFolder = 0;
  s.workFolderPath = "/srv/отчеты";
  s.useWorkFolderDb = 0;
  s.workFolderPathDb = "/srv/db";
  s.useRostestHeader = 1;
  s.pathVestoraConditions = "/srv/set2.ini";
  s.checkKalibrEnable = 0;
  s.manufacturer = 1;
  s.useBarCodeScanner = 1;
  ASSERT_TRUE(s.Write(store));
  EXPECT_EQ(ProgramSettings::Load(store), s);
  EXPECT_EQ(store.GetString(settings::kSecSettings, "PathVestoraConditions"), "/srv/set2.ini");
  EXPECT_EQ(store.GetString(settings::kSecSettings, "Manufacturer"), "1");

  // The list place is not the stored value: 5 stands at place 0.
  EXPECT_EQ(MakerListIndex(5), 0);
  EXPECT_EQ(MakerListIndex(1), 1);
  // With useWorkFolder at 0 the search starts under the work folder; with 1 it starts under the
  // program folder passed in.
  EXPECT_EQ(HeaderFileStartFolder(s, "/opt/zr3"), std::filesystem::path("/srv/отчеты/Defaults"));
  s.useWorkFolder = 1;
  EXPECT_EQ(HeaderFileStartFolder(s, "/opt/zr3"), std::filesystem::path("/opt/zr3/Defaults"));
}

}  // namespace
}  // namespace zr3
