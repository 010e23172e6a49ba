// Two calculators with the same ids on one workstation: each station's run
// verifies the calculator its settings name, and refuses its own calculator
// found where another station's belongs, naming both stations.
#include <gtest/gtest.h>

#include "RunRig.h"
#include "app/Identity.h"
#include "app/StationSettings.h"
#include "verification/Station.h"

namespace zr3::test {
namespace {

constexpr const char* kSecondPath = "test:second";
constexpr uint32_t kFirstSerial = 10000001;
constexpr uint32_t kSecondSerial = 10000002;

StationSettings Named(int number, const std::string& name, const std::string& path,
                      const std::string& serial) {
  StationSettings s;
  s.number = number;
  s.name = name;
  s.hidPath = path;
  s.hidSerial = serial;
  return s;
}

TEST(StationChoice, EachStationVerifiesItsOwnCalculator) {
  struct Case {
    const char* what;
    StationSettings own;
    std::vector<StationSettings> others;
    uint32_t verified;  // 0: refused
    std::string refusal;
  } cases[] = {
      {"one station, nothing named: the first found, as ever", {}, {}, kFirstSerial, ""},
      {"by path", Named(2, "Б", kSecondPath, ""), {}, kSecondSerial, ""},
      {"by serial", Named(2, "Б", "", "10000002"), {}, kSecondSerial, ""},
      {"nothing named, the other station's is left",
       Named(1, "А", "", ""),
       {Named(2, "Б", RunRig::kCalcPath, "")},
       kSecondSerial,
       ""},
      {"own serial plugged into the other station's port",
       Named(1, "А", "", "10000002"),
       {Named(2, "Б", kSecondPath, "")},
       0,
       "Вычислитель на test:second подключен к USB-порту станции «Б», а не станции «А». "
       "Подключите вычислитель к USB-порту станции «А» и повторите попытку!"},
      {"own port holds the other station's calculator",
       Named(1, "А", kSecondPath, ""),
       {Named(2, "Б", "", "10000002")},
       0,
       "Вычислитель с серийным номером 10000002 на test:second назначен станции «Б», а не "
       "станции «А». Подключите к станции «А» её вычислитель и повторите попытку!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunRig rig;
    sim::CalculatorOptions second;
    second.serial = kSecondSerial;
    sim::Calculator calc2(second, &rig.state);
    rig.backend.AddDevice(kSecondPath, calc2);
    rig.config.identity = c.own;
    rig.config.otherStations = c.others;
    const RunOutcome r = rig.Run();
    const auto stored = rig.StoredRecords();
    if (c.verified) {
      EXPECT_EQ(r.serialText, FormatSerialNumber(c.verified));
      EXPECT_EQ(r.verdict, "ГОДЕН");
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0].Serial(), c.verified);
    } else {
      EXPECT_FALSE(r.completed);
      EXPECT_TRUE(r.serialText.empty());
      EXPECT_TRUE(stored.empty());
      EXPECT_TRUE(rig.observer.Has("box", c.refusal + " | Информация")) << r.lastError;
      EXPECT_EQ(r.lastError, c.refusal);
      // Neither calculator was opened.
      EXPECT_FALSE(rig.observer.Has("log", "Открытие канала связи"));
    }
  }
}

// The station's own stand port is what its runs use, whatever the run's
// settings say; without one, the run's settings decide (today's window).
TEST(StationChoice, TheStationsStandPortWins) {
  RunRig rig;
  rig.config.identity.standPort = RunRig::kStandPort;
  VerificationSettings s = rig.settings;
  s.standPort = 3;  // nothing there
  const RunOutcome r = rig.session.Run(s, rig.observer, rig.config);
  EXPECT_EQ(r.verdict, "ГОДЕН") << r.lastError;
}

}  // namespace
}  // namespace zr3::test
