#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/CHeatMeterVestoraApp.h"
#include "app/ConfigFiles.h"
#include "app/Cp1251.h"
#include "app/ProfileStore.h"
#include "app/Settings.h"
#include "support/TestSupport.h"

using namespace zr3;
using zr3::test::TempDir;
using zr3::test::WriteFileBytes;

TEST(CommandLine, OnlyTheExactSwitchSelectsAcceptanceControl) {
  struct Case {
    std::vector<std::string> args;
    bool acceptance;
  };
  const Case cases[] = {
      {{"/OTK"}, true}, {{"/otk"}, false},  {{"/OTK "}, false}, {{"/OTK", "x"}, false},
      {{}, false},      {{" /OTK"}, false}, {{"OTK"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAcceptanceControlSwitch(CommandTail(c.args)), c.acceptance)
        << "\"" << CommandTail(c.args) << "\"";
  }
  EXPECT_EQ(FormatAppTitle(true), "Техконтроль-Поверка ЗР3");
  EXPECT_EQ(FormatAppTitle(false), "ЗР3 Поверка");
  EXPECT_EQ(FormatAboutText("ЗР3 Поверка"), "ЗР3 Поверка   Версия 2.2");
}

TEST(Versions, LinesGiveFirmwareLowAndHardwareHigh) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint32_t> entries;
  };
  const Case cases[] = {
      {"firmware and hardware", "0205 0101\r\n", {0x01010205}},
      {"firmware only", "0205\r\n", {0x00000205}},
      {"blank at 3 keeps only the high half", "205 0101\r\n", {0x01010000}},
      {"last line without CRLF", "0205 0101\r\n0310 0102", {0x01010205, 0x01020310}},
      {"bare LF ends a line too", "0205 0101\n0310 0102\n", {0x01010205, 0x01020310}},
      // The CR LF of an empty line is taken as digits: CR -> D, LF -> A.
      {"empty line still appends an entry",
       "0205 0101\r\n\r\n0206 0101\r\n",
       {0x01010205, 0xDA00, 0x01010206}},
      {"a zero entry", "0000\r\n", {0}},
      {"lower and upper letters", "0a0F 0B0c\r\n", {0x0B0C0A0F}},
      {"letters are not validated", "0G00\r\n", {0x1000}},  // 'G' = 0x47 -> 7 + 9
      {"control byte below 4 after blank",
       "0205 \x03"
       "101\r\n",
       {0x0205}},
      {"short high half", "0205 01", {0x01000205}},
      {"short line without blank", "02", {0x0200}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseVersions(c.text), c.entries) << c.name;
  }
}

TEST(Versions, AcceptanceOfADevice) {
  // The second line has no hardware part and gives the entry 0x00000205. It matches hardware 0
  // only and is no wildcard, which is why hardware 0x0102 is still refused below.
  const std::vector<uint32_t> list = ParseVersions("0205 0101\r\n0205\r\n");
  EXPECT_TRUE(IsFirmwareAccepted(list, 0x0205, 0x0101));
  EXPECT_TRUE(IsFirmwareAccepted(list, 0x0205, 0x0000));  // the hardware-0 entry
  EXPECT_FALSE(IsFirmwareAccepted(list, 0x0205, 0x0102));
  EXPECT_FALSE(IsFirmwareAccepted(list, 0x0206, 0x0101));
  EXPECT_TRUE(IsFirmwareAccepted({}, 0x1234, 0x5678));  // empty list accepts all
}

// A missing file is no error here. Together with the rule that an empty list accepts all, it means
// that every device is accepted when Versions.txt is absent or empty.
TEST(Versions, MissingOrEmptyFileGivesEmptyList) {
  TempDir dir;
  EXPECT_TRUE(ReadVersionsFile(dir / "Versions.txt").empty());
  WriteFileBytes(dir / "Versions.txt", "");
  EXPECT_TRUE(ReadVersionsFile(dir / "Versions.txt").empty());
  WriteFileBytes(dir / "Versions.txt", "0205 0101\r\n");
  EXPECT_EQ(ReadVersionsFile(dir / "Versions.txt"), std::vector<uint32_t>{0x01010205});
}

TEST(Parameters, KeysAtLineStartFillTheConnection) {
  struct Case {
    const char* name;
    std::string text;
    ProductionDbConnection expected;
  };
  const Case cases[] = {
      {"all keys",
       "DATA_BASE_IP=10.0.0.5\r\nDATA_BASE_USER=op\r\nDATA_BASE_PASS= p@ss \r\n"
       "DATA_BASE_PORT=3306\r\nDATA_BASE_ENABLE=1\r\n",
       {"10.0.0.5", "op", " p@ss ", 3306, 1}},
      {"leading blank matches nothing",
       " DATA_BASE_IP=x\r\nDATA_BASE_ENABLE=1",
       {"", "", "", 0, 1}},
      {"lower-case key matches nothing", "data_base_ip=x\r\n", {}},
      {"port followed by letters", "DATA_BASE_PORT=3306abc\r\n", {"", "", "", 3306, 0}},
      {"port without digits", "DATA_BASE_PORT=abc\r\n", {}},
      {"later key wins", "DATA_BASE_USER=a\r\nDATA_BASE_USER=b\r\n", {"", "b", "", 0, 0}},
      {"LF-only lines", "DATA_BASE_IP=h\nDATA_BASE_PORT=1\n", {"h", "", "", 1, 0}},
      {"junk lines ignored", "#comment\r\n\r\nDATA_BASE=1\r\nDATA_BASE_IP=h", {"h", "", "", 0, 0}},
      {"Windows-1251 text", "DATA_BASE_USER=\xCE\xCF\r\n", {"", "ОП", "", 0, 0}},
  };
  for (const Case& c : cases) {
    ProductionDbConnection conn;
    ParseParameters(c.text, conn);
    EXPECT_EQ(conn.host, c.expected.host) << c.name;
    EXPECT_EQ(conn.user, c.expected.user) << c.name;
    EXPECT_EQ(conn.password, c.expected.password) << c.name;
    EXPECT_EQ(conn.port, c.expected.port) << c.name;
    EXPECT_EQ(conn.enable, c.expected.enable) << c.name;
  }
}

TEST(Parameters, LogTextNeverHoldsThePassword) {
  ProductionDbConnection conn{"db.local", "operator", "Secret-77", 3306, 1};
  const std::string text = conn.DescribeForLog();
  EXPECT_EQ(text.find("Secret-77"), std::string::npos);
  // Host and port must still be there, otherwise an empty description would pass the test.
  EXPECT_NE(text.find("db.local"), std::string::npos);
  EXPECT_NE(text.find("3306"), std::string::npos);
}

TEST(Startup, ReadsEveryFileFromTheProgramDirectory) {
  TempDir dir;
  // The last line has no line end and must still be counted, which gives the two entries expected
  // below.
  WriteFileBytes(dir / "Versions.txt", "0205 0101\r\n0206 0101");
  WriteFileBytes(dir / "Parameters.txt",
                 "DATA_BASE_IP=127.0.0.1\r\nDATA_BASE_PASS=pw\r\nDATA_BASE_ENABLE=1\r\n");
  WriteFileBytes(dir / "settings.ini", "[Settings\\Common]\r\nComPln5=4\r\n");

  CHeatMeterVestoraApp app;
  app.InitStartup({"/OTK"}, dir.path());
  EXPECT_EQ(app.IsAcceptanceControl(), 1);
  EXPECT_EQ(app.Title(), "Техконтроль-Поверка ЗР3");
  EXPECT_EQ(app.ProgramDir(), dir.path());
  EXPECT_EQ(app.FirmwareCount(), 2u);
  EXPECT_EQ(app.Firmware(1), 0x01010206u);
  EXPECT_EQ(app.DbConnection().host, "127.0.0.1");
  EXPECT_EQ(app.DbConnection().password, "pw");
  EXPECT_EQ(app.DbConnection().port, 0);  // no port line: the client's default
  // ReadSetting takes no folder: it finds the 4 only because InitStartup has pointed the global
  // profile at this folder's settings.ini.
  EXPECT_EQ(ReadSetting(settings::kComPln5), 4);

  // Without the files: defaults, nothing shown.
  TempDir empty;
  CHeatMeterVestoraApp plain;
  plain.InitStartup({"/otk"}, empty.path());
  EXPECT_EQ(plain.IsAcceptanceControl(), 0);
  EXPECT_EQ(plain.Title(), "ЗР3 Поверка");
  EXPECT_EQ(plain.FirmwareCount(), 0u);
  EXPECT_EQ(plain.DbConnection().enable, 0);
  // The default -1 instead of the 4 read above shows that the second start-up moved the profile to
  // the new folder.
  EXPECT_EQ(ReadSetting(settings::kComPln5), -1);
  // The profile is shared by the whole test process, so the path is cleared to keep later tests
  // off these temporary folders.
  AppProfile().SetPath({});
}

// Without a folder (no --home, the window started plainly) the program folder
// is the per-user data folder, created on first start with its settings.ini;
// when that cannot be had, start-up says why and changes nothing.
TEST(Startup, WithoutAFolderTheUserDataFolderIsUsed) {
  TempDir user;
  // A regular file used as the parent makes creating the folder fail for root too, whom permission
  // bits would not stop.
  WriteFileBytes(user / "file", "");
  const char* before = std::getenv("XDG_DATA_HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after the setenv calls
  // below.
  const std::string saved = before ? before : "";
  struct Case {
    const char* name;
    std::filesystem::path dataHome;
    bool ok;
  } cases[] = {
      {"created", user / "data", true},
      {"under a file", user / "file", false},
  };
  for (const Case& c : cases) {
    setenv("XDG_DATA_HOME", c.dataHome.c_str(), 1);
    CHeatMeterVestoraApp app;
    std::string error;
    EXPECT_EQ(app.InitStartup({}, {}, &error), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(app.ProgramDir(), c.dataHome / "zr3-vestora") << c.name;
      EXPECT_TRUE(std::filesystem::exists(c.dataHome / "zr3-vestora" / "settings.ini")) << c.name;
      EXPECT_EQ(AppProfile().Path(), c.dataHome / "zr3-vestora" / "settings.ini") << c.name;
    } else {
      // After a failure the program folder stays unset, and the reason must name the folder that
      // could not be had.
      EXPECT_TRUE(app.ProgramDir().empty()) << c.name;
      EXPECT_NE(error.find((c.dataHome / "zr3-vestora").string()), std::string::npos) << error;
    }
  }
  // A variable that was absent is removed again, not left behind as an empty one.
  if (before) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  AppProfile().SetPath({});
}

TEST(Startup, ProgramDirectoryDefaultsToTheExecutablesFolder) {
  const std::filesystem::path dir = DetectProgramDirectory();
  // Relies on the test executable being called test_app; renaming the build target breaks this
  // test.
  EXPECT_TRUE(std::filesystem::exists(dir / "test_app"));
}
