#include "app/StationSettings.h"

#include <gtest/gtest.h>

#include "app/Cp1251.h"
#include "app/Settings.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

// settings.ini as the program stores it: Windows-1251, CR LF.
void WriteIni(const std::filesystem::path& p, const std::string& utf8) {
  test::WriteFileBytes(p, cp1251::FromUtf8(utf8));
}

TEST(StationSettings, AnOldSettingsFileIsStationOneAlone) {
  test::TempDir dir;
  WriteIni(dir / "settings.ini",
           "[Settings\\Common]\r\nComPln5=3\r\nPoveritelFamily=Иванов И.И.\r\n"
           "[Settings\\Ports]\r\nCOM3=/dev/ttyUSB0\r\n");
  CProfileStore store(dir / "settings.ini");
  const auto stations = ConfiguredStations(store);
  ASSERT_EQ(stations.size(), 1u);
  StationSettings expected;
  expected.number = 1;
  expected.name = "Станция 1";
  expected.standPort = 3;
  EXPECT_EQ(stations[0], expected);
  EXPECT_FALSE(stations[0].ChoosesCalculator());
  EXPECT_TRUE(StationConflicts(stations).empty());

  // Writing station 1 back keeps the file an old one: the port where it was,
  // no station section.
  StationSettings s = stations[0];
  s.standPort = 5;
  ASSERT_TRUE(WriteStationSettings(store, s));
  CProfileStore again(dir / "settings.ini");
  EXPECT_EQ(ReadSetting(again, settings::kComPln5), 5);
  EXPECT_FALSE(again.Find("Station1", "ComPln5"));
  EXPECT_FALSE(again.Find("Station1", "Name"));
  EXPECT_EQ(ConfiguredStations(again).size(), 1u);
}

TEST(StationSettings, SectionsPerStationWithStationOneFallingBack) {
  test::TempDir dir;
  WriteIni(dir / "settings.ini",
           "[Settings\\Common]\r\nComPln5=3\r\n"
           "[station1]\r\nhidpath=1-1.2\r\n"
           "[Station2]\r\nName=  Стенд у окна \r\nComPln5=4\r\nHidPath=1-1.3\r\n"
           // A gap in the numbers is no end of the list.
           "[Station4]\r\nHidSerial=10000004\r\n"
           // Beyond the last station a workstation can have: not read.
           "[Station17]\r\nComPln5=9\r\n");
  CProfileStore store(dir / "settings.ini");
  const auto stations = ConfiguredStations(store);
  ASSERT_EQ(stations.size(), 3u);
  EXPECT_EQ(stations[0].name, "Станция 1");
  EXPECT_EQ(stations[0].standPort, 3);  // from Settings\Common
  EXPECT_EQ(stations[0].hidPath, "1-1.2");
  EXPECT_EQ(stations[1].number, 2);
  EXPECT_EQ(stations[1].name, "Стенд у окна");
  EXPECT_EQ(stations[1].standPort, 4);
  EXPECT_EQ(stations[1].hidPath, "1-1.3");
  EXPECT_EQ(stations[2].number, 4);
  EXPECT_EQ(stations[2].name, "Станция 4");
  EXPECT_EQ(stations[2].standPort, -1);
  EXPECT_EQ(stations[2].hidSerial, "10000004");
  EXPECT_TRUE(StationConflicts(stations).empty());

  // A port of its own in [Station1] wins over today's key, and is kept in both.
  WriteIni(dir / "settings.ini", "[Settings\\Common]\r\nComPln5=3\r\n[Station1]\r\nComPln5=6\r\n");
  CProfileStore overridden(dir / "settings.ini");
  StationSettings one = ReadStationSettings(overridden, 1);
  EXPECT_EQ(one.standPort, 6);
  one.standPort = 8;
  ASSERT_TRUE(WriteStationSettings(overridden, one));
  CProfileStore again(dir / "settings.ini");
  EXPECT_EQ(ReadSetting(again, settings::kComPln5), 8);
  EXPECT_EQ(ReadStationSettings(again, 1).standPort, 8);

  StationSettings two;
  two.number = 2;
  two.name = "Вторая";
  two.standPort = 4;
  two.hidSerial = "10000002";
  ASSERT_TRUE(WriteStationSettings(again, two));
  EXPECT_EQ(ReadStationSettings(CProfileStore(dir / "settings.ini"), 2), two);
}

TEST(StationSettings, ConflictsNameBothStations) {
  auto station = [](int n, const char* name, int port, const char* path, const char* serial) {
    StationSettings s;
    s.number = n;
    s.name = name;
    s.standPort = port;
    s.hidPath = path;
    s.hidSerial = serial;
    return s;
  };
  struct Case {
    std::vector<StationSettings> stations;
    std::vector<std::string> texts;
  } cases[] = {
      {{station(1, "А", 3, "", ""), station(2, "Б", 4, "1-1.3", "")}, {}},
      {{station(1, "А", 3, "1-1.2", ""), station(2, "Б", 3, "1-1.3", "")},
       {"Станции «А» и «Б» настроены на один COM-порт стенда (COM3). У каждой станции должен "
        "быть свой стенд."}},
      // Ports not chosen yet are no clash.
      {{station(1, "А", -1, "1-1.2", ""), station(2, "Б", -1, "1-1.3", "")}, {}},
      {{station(1, "А", 3, "1-1.2", ""), station(2, "Б", 4, "1-1.2", "")},
       {"Станции «А» и «Б» настроены на один вычислитель (1-1.2). У каждой станции должен быть "
        "свой USB-порт вычислителя."}},
      {{station(1, "А", 3, "", "7"), station(2, "Б", 4, "", "7")},
       {"Станции «А» и «Б» настроены на вычислитель с одним серийным номером (7)."}},
      {{station(1, "А", 3, "", ""), station(2, "Б", 4, "", "")},
       {"Для станций «А» и «Б» не указан вычислитель (ключ HidPath или HidSerial): одна станция "
        "может взять вычислитель другой."}},
      {{station(1, "А", 3, "1-1.2", ""), station(2, "А", 4, "1-1.3", "")},
       {"Две станции названы «А». Дайте станциям разные имена в settings.ini (ключ Name секций "
        "[StationN])."}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StationConflicts(c.stations), c.texts) << c.stations[0].name << c.stations[1].name;
}

}  // namespace
}  // namespace zr3
