// Four stations of one workstation at once, on the in-process simulators,
// each on a virtual clock of its own, all storing into one results file. In
// each case one station is struck by a fault of the fault table (calculator
// gone, stand fallen silent, "Стоп", stand gone); that station ends with its
// message and stores nothing, and the other three store their records whole,
// as if nothing had happened beside them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <set>
#include <stdexcept>

#include "app/Identity.h"
#include "storage/SqliteDb.h"
#include "verification/RunRig.h"
#include "verification/StationSet.h"

namespace zr3::test {
namespace {

namespace fs = std::filesystem;

enum class Fault { kCalculatorGone, kStandSilent, kStop, kStandGone };

struct SetCase {
  const char* name;
  size_t station;  // 0-based: the station struck
  Fault fault;
  // The step it strikes at (a status the run reports), and the start of a
  // box, log line or status reported after it.
  const char* at;
  const char* message;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

// One station's devices: a calculator on USB and a stand on COM7 of the
// station's own, on the station's own virtual clock.
struct Pair {
  Pair(int number, sim::StandFault standFault)
      : clock(VirtualClock::DefaultStart()),
        calcPath("test:calculator-" + std::to_string(number)),
        standPath("test:pln5-" + std::to_string(number)),
        calc(Options(number), &state),
        standSim(&state, standFault),
        standPort(standPath, &standSim) {
    backend.AddDevice(calcPath, calc);
  }
  static sim::CalculatorOptions Options(int number) {
    sim::CalculatorOptions o;
    o.model = 3;
    o.calibrationLocked = false;  // the lock command is part of the run
    o.serial = 10000001u + static_cast<uint32_t>(number - 1);
    return o;
  }
  StationConfig Config() {
    StationConfig c;
    c.hidBackend = &backend;
    c.serialPaths = [path = standPath](int n) {
      return n == RunRig::kStandPort ? path : DefaultSerialPortPath(n);
    };
    c.clock = &clock;
    return c;
  }

  VirtualClock clock;
  std::string calcPath, standPath;
  sim::StandState state;
  sim::Calculator calc;
  sim::StandSimulator standSim;
  sim::InProcessStandPort standPort;
  sim::InProcessHidBackend backend;
};

class StationSetFaults : public ::testing::TestWithParam<SetCase> {};

TEST_P(StationSetFaults, OneStationsFaultLeavesTheOthersToStoreTheirRecords) {
  const SetCase& c = GetParam();
  constexpr size_t kStations = 4;
  TempDir dir;
  VirtualClock processClock;
  ScopedClock scoped(processClock);
  const fs::path results = dir / "PDB.sqlite";
  {
    std::string error;
    ASSERT_TRUE(ResultsFile::CreateFromTemplate(results, error)) << error;
    ResultsStore db;
    ASSERT_TRUE(db.File().Open(results.string(), true, nullptr));
  }

  std::vector<std::unique_ptr<Pair>> pairs;
  std::array<RunObserver, kStations> observers;
  std::vector<StationSpec> specs;
  for (size_t i = 0; i < kStations; ++i) {
    const int number = static_cast<int>(i) + 1;
    // A stand that falls silent does so by itself, after its first pulse start.
    const bool silent = c.fault == Fault::kStandSilent && i == c.station;
    pairs.push_back(std::make_unique<Pair>(number, silent ? sim::StandFault::kFallsSilent
                                                          : sim::StandFault::kNone));
    StationSpec s;
    s.name = StationName(number);
    s.config = pairs.back()->Config();
    s.ui = &observers[i];
    specs.push_back(std::move(s));
  }
  StationSet set(std::move(specs));

  std::atomic<bool> struck{false};
  size_t faultEvent = 0;
  RunObserver& struckObserver = observers[c.station];
  struckObserver.stopKind = "status";
  struckObserver.stopPrefix = c.at;
  struckObserver.stop = [&] {
    faultEvent = struckObserver.Events().size();
    Pair& p = *pairs[c.station];
    switch (c.fault) {
      case Fault::kCalculatorGone: p.backend.Port(p.calcPath)->Unplug(); break;
      case Fault::kStandSilent: break;  // the simulator has done it
      case Fault::kStop: set.Stop(c.station); break;
      case Fault::kStandGone: p.standSim.Vanish(); break;
    }
    struck = true;
  };

  std::vector<VerificationSettings> settings;
  for (size_t i = 0; i < kStations; ++i) {
    VerificationSettings s;
    s.verifier = "Иванов И.И.";
    s.extTemperature = 22.5f;
    s.extPressure = 100.5f;
    s.extHumidity = 55.0f;
    s.resultsPath = results;
    s.reportPath = dir / ("Report_" + std::to_string(i + 1) + ".htm");
    s.standPort = RunRig::kStandPort;
    s.checkKalibrEnable = 0;
    settings.push_back(s);
  }
  ASSERT_EQ(set.StartAll([&](size_t i) { return settings[i]; }), kStations);
  ASSERT_TRUE(set.WaitAll(std::chrono::minutes(4))) << "a run did not end";
  ASSERT_TRUE(struck) << "the run never reached the step";

  // The struck station: its message, nothing stored, its calculator (when
  // still there) out of its verification mode.
  {
    const RunOutcome o = set.ResultOf(c.station).outcome;
    EXPECT_FALSE(o.stored);
    const std::vector<RunEvent> events = struckObserver.Events();
    bool reported = false;
    std::string after;  // what the run said after the fault, for the failure text
    for (size_t i = faultEvent; i < events.size(); ++i) {
      const RunEvent& e = events[i];
      if (e.kind != "box" && e.kind != "log" && e.kind != "status") continue;
      if (e.text.rfind(c.message, 0) == 0) reported = true;
      if (e.text.find(") USB ") == std::string::npos && e.text.find(") COM") == std::string::npos)
        after += "\n  " + e.kind + ": " + e.text;
    }
    EXPECT_TRUE(reported) << "no \"" << c.message << "\" after the fault; the run said:" << after;
    const Pair& p = *pairs[c.station];
    if (!p.calc.Vanished()) {
      EXPECT_EQ(p.calc.VerificationMode(), 0);
    }
  }

  // The others: ГОДЕН, stored, each with its own serial number and report.
  std::set<uint32_t> expected;
  for (size_t i = 0; i < kStations; ++i) {
    if (i == c.station) continue;
    SCOPED_TRACE(set.Name(i));
    const StationSet::Result r = set.ResultOf(i);
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.outcome.completed);
    EXPECT_TRUE(r.outcome.stored);
    EXPECT_EQ(r.outcome.verdict, "ГОДЕН");
    EXPECT_EQ(r.outcome.serialText, FormatSerialNumber(pairs[i]->calc.Options().serial));
    EXPECT_EQ(r.outcome.reportPath, settings[i].reportPath);
    EXPECT_TRUE(fs::exists(settings[i].reportPath));
    EXPECT_EQ(pairs[i]->calc.VerificationMode(), 0);
    // None of the others' questions went out without its station's name.
    for (const std::string& box : observers[i].Of("box"))
      EXPECT_NE(box.find(" | " + set.Name(i) + ": "), std::string::npos) << box;
    expected.insert(pairs[i]->calc.Options().serial);
  }

  // One results file, sound, with the three records once each.
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(results.string(), false));
  SqliteStatement check = raw.Prepare("PRAGMA integrity_check");
  ASSERT_EQ(check.Step(), SQLITE_ROW);
  EXPECT_EQ(check.Text(0), "ok");
  std::vector<ResultsRecord> stored;
  ResultsStore db;
  ASSERT_TRUE(db.File().Open(results.string(), false, nullptr));
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), stored, nullptr));
  std::multiset<uint32_t> serials;
  for (const ResultsRecord& r : stored) serials.insert(r.Serial());
  EXPECT_EQ(serials, std::multiset<uint32_t>(expected.begin(), expected.end()));
}

// A front end that throws from its notifications and questions harms no
// run: the station it shows still ends (its questions answered as
// cancelled), and the station beside it stores its record.
TEST(StationSet, AFrontEndThatThrowsStopsNoWorker) {
  struct Throwing final : IUserInterface {
    void OnLog(const std::string&) override { throw std::runtime_error("log"); }
    void OnProgress(const std::string&) override { throw std::runtime_error("progress"); }
    void OnStatus(const std::string&) override { throw std::runtime_error("status"); }
    void OnOperation(const std::string&) override {}
    void OnBusy(bool) override {}
    void OnDeviceInfo(const std::string&) override {}
    void OnRunFinished(const RunOutcome&) override { throw std::runtime_error("finished"); }
    int Ask(const Question&) override { throw std::runtime_error("ask"); }
  } throwing;
  TempDir dir;
  VirtualClock processClock;
  ScopedClock scoped(processClock);
  const fs::path results = dir / "PDB.sqlite";
  std::string error;
  ASSERT_TRUE(ResultsFile::CreateFromTemplate(results, error)) << error;
  Pair first(1, sim::StandFault::kNone), second(2, sim::StandFault::kNone);
  RunObserver watching;
  std::vector<StationSpec> specs(2);
  specs[0] = {StationName(1), first.Config(), &throwing};
  specs[1] = {StationName(2), second.Config(), &watching};
  StationSet set(std::move(specs));
  ASSERT_EQ(set.StartAll([&](size_t i) {
    VerificationSettings s;
    s.verifier = "Иванов И.И.";
    s.resultsPath = results;
    s.reportPath = dir / ("Report_" + std::to_string(i + 1) + ".htm");
    s.standPort = RunRig::kStandPort;
    s.checkKalibrEnable = 0;
    return s;
  }),
            2u);
  ASSERT_TRUE(set.WaitAll(std::chrono::minutes(2)));
  // The start question was answered "no": nothing stored there.
  EXPECT_TRUE(set.ResultOf(0).finished);
  EXPECT_FALSE(set.ResultOf(0).outcome.stored);
  EXPECT_TRUE(set.ResultOf(1).outcome.stored);
  EXPECT_EQ(set.ResultOf(1).outcome.verdict, "ГОДЕН");
  // Neither is left busy: both can start again.
  EXPECT_FALSE(set.AnyBusy());
}

INSTANTIATE_TEST_SUITE_P(
    FourStations, StationSetFaults,
    ::testing::Values(SetCase{"calculator_gone_on_station_1", 0, Fault::kCalculatorGone,
                              "Пуск импульсов!", "Не удалось записать данные в USB порт!"},
                      SetCase{"stand_silent_on_station_2", 1, Fault::kStandSilent,
                              "Пуск импульсов!", "Стенд ПЛН5 перестал отвечать"},
                      SetCase{"stop_on_station_3", 2, Fault::kStop, "Ожидание 10.0 сек....",
                              "Выполнение прервано пользователем!"},
                      SetCase{"stand_gone_on_station_4", 3, Fault::kStandGone, "Пуск импульсов!",
                              "стенд закрыл соединение"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zr3::test
