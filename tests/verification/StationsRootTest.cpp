// The stations the composition root makes: on real hardware those of
// settings.ini (their names, calculators and stand ports, and what keeps
// them from running together); in training N simulated pairs, each station
// taking its own calculator by its path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "app/Cp1251.h"
#include "app/ProfileStore.h"
#include "app/StationSettings.h"
#include "program/CompositionRoot.h"
#include "storage/ResultsStore.h"
#include "support/TestSupport.h"
#include "verification/RunRig.h"
#include "verification/StationSet.h"

namespace zr3 {
namespace {

// AppProfile() at a settings.ini of the test's own (Windows-1251, CR LF) for
// as long as it lives.
class ScopedSettings {
 public:
  explicit ScopedSettings(const std::string& utf8) : before_(AppProfile().Path()) {
    test::WriteFileBytes(dir_ / "settings.ini", cp1251::FromUtf8(utf8));
    AppProfile().SetPath(dir_ / "settings.ini");
  }
  ~ScopedSettings() { AppProfile().SetPath(before_); }

 private:
  test::TempDir dir_;
  std::filesystem::path before_;
};

std::vector<int> Numbers(const std::vector<StationSettings>& stations) {
  std::vector<int> out;
  for (const StationSettings& s : stations) out.push_back(s.number);
  return out;
}

TEST(StationsRoot, RealHardwareHasTheStationsOfTheSettingsFile) {
  ScopedSettings ini(
      "[Settings\\Common]\r\nComPln5=3\r\n"
      "[Station1]\r\nHidPath=1-1.2\r\n"
      "[Station2]\r\nName=Стенд у окна\r\nComPln5=4\r\nHidPath=1-1.3\r\n"
      "[Station4]\r\nComPln5=6\r\nHidSerial=10000004\r\n");
  std::string error;
  const auto root = CompositionRoot::Make({}, &error);
  ASSERT_TRUE(root) << error;
  EXPECT_EQ(root->StationCount(), 3);
  EXPECT_EQ(root->StationNumbers(), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(root->NameOfStation(1), "Станция 1");
  EXPECT_EQ(root->NameOfStation(2), "Стенд у окна");

  StationConfig c;
  // Station 1's stand is the window's port choice (Settings\Common).
  ASSERT_TRUE(root->MakeStationConfigFor(1, &c, &error)) << error;
  EXPECT_EQ(c.identity.hidPath, "1-1.2");
  EXPECT_EQ(c.identity.standPort, -1);
  EXPECT_EQ(Numbers(c.otherStations), (std::vector<int>{2, 4}));
  EXPECT_EQ(root->MakeStationConfig().identity, c.identity);
  // A station's own section fixes its stand.
  ASSERT_TRUE(root->MakeStationConfigFor(2, &c, &error)) << error;
  EXPECT_EQ(c.identity.name, "Стенд у окна");
  EXPECT_EQ(c.identity.standPort, 4);
  EXPECT_EQ(c.identity.hidPath, "1-1.3");
  EXPECT_EQ(Numbers(c.otherStations), (std::vector<int>{1, 4}));
  ASSERT_TRUE(root->MakeStationConfigFor(4, &c, &error)) << error;
  EXPECT_EQ(c.identity.hidSerial, "10000004");
  EXPECT_EQ(c.identity.standPort, 6);
  // A number without a section.
  EXPECT_FALSE(root->MakeStationConfigFor(3, &c, &error));
  EXPECT_EQ(error, "Станция 3 не настроена: в settings.ini нет секции [Station3]");

  std::vector<int> conflicting{99};
  EXPECT_TRUE(root->ConflictsAmong({1, 2, 4}, &conflicting).empty());
  EXPECT_TRUE(conflicting.empty());
}

TEST(StationsRoot, ConflictsNameTheStationsThatMustNotStart) {
  struct Case {
    const char* name;
    const char* ini;
    std::vector<int> run;
    std::vector<int> conflicting;
    const char* text;  // the start of one of the texts
  } cases[] = {
      {"one stand port",
       "[Settings\\Common]\r\nComPln5=3\r\n[Station1]\r\nHidPath=a\r\n"
       "[Station2]\r\nComPln5=5\r\nHidPath=b\r\n[Station3]\r\nName=У окна\r\nComPln5=5\r\n"
       "HidPath=c\r\n",
       {1, 2, 3},
       {2, 3},
       "Станции «Станция 2» и «У окна» настроены на один COM-порт стенда (COM5)."},
      {"no stand port of its own",
       "[Settings\\Common]\r\nComPln5=3\r\n[Station1]\r\nHidPath=a\r\n"
       "[Station2]\r\nHidPath=b\r\n",
       {1, 2},
       {2},
       "Для станции «Станция 2» не задан COM-порт стенда (ключ ComPln5 секции [Station2])"},
      {"both take the first calculator",
       "[Settings\\Common]\r\nComPln5=3\r\n[Station2]\r\nComPln5=4\r\n",
       {1, 2},
       {1, 2},
       "Для станций «Станция 1» и «Станция 2» не указан вычислитель"},
      // Only the stations that run together are compared.
      {"the clashing one not run",
       "[Settings\\Common]\r\nComPln5=3\r\n[Station1]\r\nHidPath=a\r\n"
       "[Station2]\r\nComPln5=5\r\nHidPath=b\r\n[Station3]\r\nComPln5=5\r\nHidPath=c\r\n",
       {1, 2},
       {},
       nullptr},
      // One station alone takes station 1's port as it always has.
      {"alone", "[Settings\\Common]\r\nComPln5=3\r\n[Station2]\r\nHidPath=b\r\n", {2}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedSettings ini(c.ini);
    std::string error;
    const auto root = CompositionRoot::Make({}, &error);
    ASSERT_TRUE(root) << error;
    std::vector<int> conflicting;
    const std::vector<std::string> texts = root->ConflictsAmong(c.run, &conflicting);
    EXPECT_EQ(conflicting, c.conflicting);
    if (!c.text) {
      EXPECT_TRUE(texts.empty()) << texts.front();
      continue;
    }
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
      return t.rfind(c.text, 0) == 0;
    })) << (texts.empty() ? std::string("no text") : texts.front());
  }
}

// The simulated calculators share one USB: what tells the stations apart is
// the path each station names. Swapped in two stations' settings, the
// stations take each other's calculator.
TEST(StationsRoot, SimulatedStationsTakeTheCalculatorTheirPathNames) {
  test::TempDir dir;
  const std::filesystem::path results = dir / "PDB.sqlite";
  {
    std::string error;
    ASSERT_TRUE(ResultsFile::CreateFromTemplate(results, error)) << error;
  }
  ProgramChoice choice;
  choice.simulate = true;
  choice.stations = 3;
  std::string error;
  const auto root = CompositionRoot::Make(choice, &error);
  ASSERT_TRUE(root) << error;
  std::vector<StationConfig> configs(3);
  for (int n = 1; n <= 3; ++n) {
    StationConfig& c = configs[static_cast<size_t>(n - 1)];
    ASSERT_TRUE(root->MakeStationConfigFor(n, &c, &error)) << error;
    EXPECT_EQ(c.identity.hidPath,
              n == 1 ? "sim:calculator" : "sim:calculator-" + std::to_string(n));
    EXPECT_EQ(c.otherStations.size(), 2u);
  }
  // Stations 1 and 2 with each other's paths, as a settings file may give them.
  std::swap(configs[0].identity.hidPath, configs[1].identity.hidPath);
  for (StationConfig& c : configs)
    for (StationSettings& o : c.otherStations) {
      if (o.number == 1) o.hidPath = configs[0].identity.hidPath;
      if (o.number == 2) o.hidPath = configs[1].identity.hidPath;
    }
  std::array<test::RunObserver, 3> observers;
  std::vector<StationSpec> specs;
  for (size_t i = 0; i < 3; ++i)
    specs.push_back({StationName(static_cast<int>(i) + 1), configs[i], &observers[i]});
  StationSet set(std::move(specs));
  ASSERT_EQ(set.StartAll([&](size_t i) {
    VerificationSettings s;
    s.verifier = "Иванов И.И.";
    s.extTemperature = 22.5f;
    s.extPressure = 100.5f;
    s.extHumidity = 55.0f;
    s.resultsPath = results;
    s.reportPath = dir / ("Report_" + std::to_string(i + 1) + ".htm");
    s.standPort = root->StandPort();
    s.checkKalibrEnable = 0;
    return s;
  }),
            3u);
  ASSERT_TRUE(set.WaitAll(std::chrono::minutes(4)));
  // Serials one apart from the first simulator's.
  const std::string serials[] = {"10-000002", "10-000001", "10-000003"};
  for (size_t i = 0; i < 3; ++i) {
    const RunOutcome o = set.ResultOf(i).outcome;
    EXPECT_TRUE(o.stored) << set.Name(i) << ": " << o.lastError;
    EXPECT_EQ(o.serialText, serials[i]) << set.Name(i);
  }
}

}  // namespace
}  // namespace zr3
