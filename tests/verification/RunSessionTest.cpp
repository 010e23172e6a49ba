// Whole verification runs on the in-process simulators and the virtual clock:
// verdicts over one to three passes, refusals, "Стоп" at every kind of wait
// and link read, failures mid-run, the clock arithmetic of the archive hour
// and the fixed waits.
#include <gtest/gtest.h>

#include "RunRig.h"
#include "app/Cp1251.h"
#include "app/Identity.h"
#include "program/CompositionRoot.h"
#include "reports/Protocol.h"
#include "sim/Scenarios.h"
#include "storage/ProductionQueue.h"
#include "verification/StartupContext.h"

namespace zr3::test {
namespace {

// The step text reports that the end message is posted; the command text below reports the write
// to the calculator itself. Tests look for both, because a run can break off between the two. Has
// and CountOf compare from the start of a line, so these strings must match the logged wording
// character for character.
const std::string kEndStep = "Посылка сообщения WM_VESTORA_MESSAGE: Окончание поверки";
const std::string kEndCommand = "Запись служебной команды (окончание поверки)";
// Counted to find the number of passes. A pass with two temperature points logs it twice, so two
// lines give 1 and six give 3. The integer division drops an odd line: a pass broken off in its
// first point counts as 0.
const std::string kBeginStep = "Посылка сообщения WM_VESTORA_MESSAGE: Начало поверки";

// Compares bytes, not characters. A search in the Windows-1251 report therefore needs its needle
// converted with cp1251::FromUtf8 first, while log and box texts are searched as UTF-8.
bool Contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// Passes measured: every pass posts "Начало поверки" once per temperature point.
int PassesOf(RunObserver& o) { return static_cast<int>(o.CountOf("log", kBeginStep) / 2); }

// Sets just the model and the scenario; the serial number, firmware and lock state stay at the
// simulator's defaults, which the expected texts further down rely on.
sim::CalculatorOptions Model(int model, const std::string& scenario = "sound") {
  sim::CalculatorOptions c;
  c.model = model;
  c.scenario = scenario;
  return c;
}

// --- a sound device ------------------------------------------------------------

struct SoundCase {
  const char* name;
  int model;
  // Also decides the start check: the test turns checkKalibrEnable on for a locked device and off
  // for an unlocked one.
  bool lockedBefore;  // the calibration as the device comes
  int mode;
  int manufacturer;
};

// GoogleTest picks this up by argument-dependent lookup and prints the name in failure messages;
// without it the struct would appear as a dump of its raw bytes. It has to stay in the namespace
// of the type. The other case structs have one for the same reason.
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class SoundRun : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundRun, PassesInOnePassLocksStoresAndWritesTheReport) {
  const SoundCase& c = GetParam();
  RigOptions o;
  o.calc = Model(c.model);
  o.calc.calibrationLocked = c.lockedBefore;
  RunRig rig(o);
  rig.settings.checkKalibrEnable = c.lockedBefore ? 1 : 0;
  rig.settings.mode = c.mode;
  rig.settings.manufacturer = c.manufacturer;

  const RunOutcome r = rig.Run();

  EXPECT_TRUE(r.completed);
  EXPECT_TRUE(r.stored);
  EXPECT_EQ(r.verdict, "ГОДЕН");
  EXPECT_EQ(r.serialText, FormatSerialNumber(o.calc.serial));
  EXPECT_EQ(r.reportPath, rig.settings.reportPath);
  EXPECT_EQ(r.finalStatus, "Операция успешно завершена!");
  EXPECT_EQ(PassesOf(rig.observer), 1);
  EXPECT_TRUE(rig.calc.CalibrationLocked());
  // A device that came locked needs no lock command.
  EXPECT_EQ(rig.observer.Has("log", "Запись служебной команды (запрет калибровок)"),
            !c.lockedBefore);
  // Models with pressure inputs are also measured at 5 and 20 mA.
  const bool pressure = c.model >= 3;
  EXPECT_EQ(rig.observer.Has("log", "Посылка сообщения WM_VESTORA_MESSAGE: 20 мА"), pressure);

  // One row, read back from the real results file, as the run built it.
  const auto rows = rig.StoredRecords();
  ASSERT_EQ(rows.size(), 1u);
  const ResultsRecord& s = rows[0];
  EXPECT_EQ(s.Serial(), o.calc.serial);
  EXPECT_EQ(s.mode, c.mode);
  EXPECT_EQ(s.verifier, "Иванов И.И.");
  EXPECT_EQ(s.manufacturer, c.manufacturer == 1 ? "VUD" : "KELVORAN");
  EXPECT_EQ(s.stateRegister, c.manufacturer == 1 ? "40312-11" : "61127-17");
  EXPECT_FLOAT_EQ(s.extTemperature, 22.5f);
  EXPECT_EQ(s.date, VirtualClock::DefaultStart());
  EXPECT_EQ(s.printDate, s.date);
  EXPECT_TRUE(FailedParameterText(s).empty());
  EXPECT_NE(s.Archive(1).T(0), 0.0f);
  EXPECT_NE(s.Archive(2).T(0), s.Archive(1).T(0));
  if (pressure) {
    EXPECT_NE(s.Current(2).P(0), 0.0f);
  }

  // Report.htm: Windows-1251 with the verdict (acceptance control words it
  // as the fixed acceptance sentence).
  const std::string bytes = ReadFileBytes(rig.settings.reportPath);
  const std::string verdict =
      c.mode == 1 ? "признан годным для эксплуатации" : "Заключение по результатам поверки: ГОДЕН";
  EXPECT_TRUE(Contains(bytes, cp1251::FromUtf8(verdict)));
  EXPECT_FALSE(Contains(bytes, "поверк"));  // no UTF-8 left in the file

  // What the main window is told.
  EXPECT_TRUE(rig.host.reportShown);
  EXPECT_EQ(rig.host.lastReport, rig.settings.reportPath);
  ASSERT_EQ(rig.host.runRecords.size(), 1u);
  EXPECT_TRUE(rig.host.outOfRange.Empty());
  EXPECT_FALSE(rig.host.outOfRangeVisible);
  EXPECT_FALSE(rig.standOpenAtEnd);
  EXPECT_FALSE(rig.calcOpenAtEnd);
}

INSTANTIATE_TEST_SUITE_P(Verification, SoundRun,
                         ::testing::Values(SoundCase{"model2_locked", 2, true, 0, 0},
                                           SoundCase{"model3_unlocked_otk_vud", 3, false, 1, 1},
                                           SoundCase{"model5_locked", 5, true, 0, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// --- the compact platform: preparation command and the lock of old firmware --------

struct CompactCase {
  const char* name;
  uint16_t hardware;
  uint16_t firmware;
  bool locked;
  bool prepare;  // the preparation command before each temperature point
  // Whether the lock command is expected in the log. This does not follow from the locked field
  // alone: the fw01FF row comes locked and still gets the command.
  bool lockCommand;
};

void PrintTo(const CompactCase& c, std::ostream* os) { *os << c.name; }

class CompactPlatform : public ::testing::TestWithParam<CompactCase> {};

TEST_P(CompactPlatform, PreparesAndLocksAsTheFirmwareNeeds) {
  const CompactCase& c = GetParam();
  RigOptions o;
  o.calc.model = 2;
  o.calc.platformWord = 0x0400;
  o.calc.hardware = c.hardware;
  o.calc.firmware = c.firmware;
  o.calc.calibrationLocked = c.locked;
  RunRig rig(o);
  rig.settings.checkKalibrEnable = 0;
  const RunOutcome r = rig.Run();
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.verdict, "ГОДЕН");
  EXPECT_EQ(rig.observer.CountOf("log", "Запись служебной команды (подготовка поверки)"),
            c.prepare ? 2u : 0u);
  EXPECT_EQ(rig.observer.Has("log", "Запись служебной команды (запрет калибровок)"), c.lockCommand);
  EXPECT_TRUE(rig.calc.CalibrationLocked());
  // Firmware before 0x0200 has no adjustment block to look at when locking.
  EXPECT_EQ(rig.observer.CountOf("log", "Чтение наладочной информации"),
            c.firmware >= 0x0200 ? 2u : 0u);
  ASSERT_EQ(rig.StoredRecords().size(), 1u);
}

// Compare rows to see what decides. fw0408_locked and hw0200 differ in hardware alone, 0x0300
// against 0x0200, and just the first is prepared. fw0303_locked and fw0303_unlocked differ in the
// lock state alone, and the open one gets both the preparation and the lock command.
INSTANTIATE_TEST_SUITE_P(
    Verification, CompactPlatform,
    ::testing::Values(CompactCase{"fw0408_locked", 0x0300, 0x0408, true, true, false},
                      CompactCase{"fw0303_locked", 0x0300, 0x0303, true, false, false},
                      CompactCase{"fw0303_unlocked", 0x0300, 0x0303, false, true, true},
                      CompactCase{"hw0200", 0x0200, 0x0408, true, false, false},
                      CompactCase{"fw01FF", 0x0300, 0x01FF, true, true, true}),
    [](const auto& i) { return std::string(i.param.name); });

// --- passes and their judgement -------------------------------------------------

struct PassCase {
  sim::Scenario scenario;
  const char* verdict;
  // Passes the run must have measured before it settles on the verdict, as counted by PassesOf.
  int passes;
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << sim::ScenarioName(c.scenario); }

class PassRule : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassRule, VerdictAfterThePassesTheRuleAsks) {
  const PassCase& c = GetParam();
  RigOptions o;
  o.calc = Model(3, sim::ScenarioName(c.scenario));
  RunRig rig(o);
  const RunOutcome r = rig.Run();
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.verdict, c.verdict);
  EXPECT_EQ(PassesOf(rig.observer), c.passes);
  const auto rows = rig.StoredRecords();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(FailedParameterText(rows[0]).empty(), std::string(c.verdict) == "ГОДЕН");
  const std::string bytes = ReadFileBytes(rig.settings.reportPath);
  EXPECT_TRUE(Contains(bytes, cp1251::FromUtf8(std::string("Заключение по результатам поверки: ") +
                                               c.verdict)));
}

INSTANTIATE_TEST_SUITE_P(Verification, PassRule,
                         ::testing::Values(PassCase{sim::Scenario::kFailPass12, "НЕ ГОДЕН", 2},
                                           PassCase{sim::Scenario::kFailPass13, "НЕ ГОДЕН", 3},
                                           PassCase{sim::Scenario::kFailPass1, "ГОДЕН", 3},
                                           PassCase{sim::Scenario::kFaultBit, "НЕ ГОДЕН", 2}),
                         [](const auto& i) {
                           std::string n = sim::ScenarioName(i.param.scenario);
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

TEST(RunJudgement, ChannelFailingBothPointsIsNamedAndListedOutOfRange) {
  RigOptions o;
  o.calc = Model(2, sim::ScenarioName(sim::Scenario::kDriftBothPoints));
  RunRig rig(o);
  // The out-of-range list as it stands when each pass ends.
  std::vector<std::vector<OutOfRangeEntry>> atPassEnd;
  std::vector<bool> visible;
  rig.observer.onEvent = [&](const RunEvent& e) {
    if (e.kind == "log" && e.text == kEndStep) {
      atPassEnd.push_back(rig.host.outOfRange.Entries());
      visible.push_back(rig.host.outOfRangeVisible);
    }
  };
  const RunOutcome r = rig.Run();
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.verdict, "НЕ ГОДЕН");
  const auto rows = rig.StoredRecords();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(Contains(FailedParameterText(rows[0]), "t1"));

  ASSERT_EQ(atPassEnd.size(), 2u);
  for (size_t pass = 0; pass < 2; ++pass) {
    // Both step checks of the pass add to the list; the names carry the heat input.
    const auto& list = atPassEnd[pass];
    EXPECT_TRUE(visible[pass]);
    size_t t11 = 0;
    for (const auto& e : list) t11 += e.name == "t1.1";
    EXPECT_EQ(t11, 2u) << "pass " << pass + 1;
  }
  // The rows of the last pass stay listed after the run, until the next
  // pass or run begins.
  EXPECT_EQ(rig.host.outOfRange.Entries(), atPassEnd.back());
  EXPECT_TRUE(rig.host.outOfRangeVisible);
}

// --- refusals and failures before or between the measurements ------------------

struct RefusalCase {
  const char* name;
  // Changes the simulated bench before the rig is built, since the rig copies these options into
  // its simulators on construction. May be empty, as may the settings function, which is applied
  // to the finished rig instead.
  std::function<void(RigOptions&)> device;
  std::function<void(VerificationSettings&)> settings;
  // What the observer replies to a yes/no question. Rows that must be refused whatever the
  // operator wants use kIdYes, so that the refusal cannot come from the answer.
  int answer;
  // Matched against the start of "text | caption", the form in which the observer records a box,
  // so it may stop anywhere in the text.
  const char* shown;  // start of the message box text
  // Whether a block from the calculator is logged before the refusal. It pins the order of the
  // checks: the results file and the USB search come before the first read, while the stand is
  // looked for after the calculator has answered.
  bool reachedCalculator;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, EndsEarlyStoresNothingAndClosesTheLinks) {
  const RefusalCase& c = GetParam();
  RigOptions o;
  if (c.device) c.device(o);
  RunRig rig(o);
  if (c.settings) c.settings(rig.settings);
  rig.observer.answer = c.answer;

  const RunOutcome r = rig.Run();

  EXPECT_FALSE(r.completed);
  EXPECT_TRUE(r.verdict.empty());
  EXPECT_TRUE(r.reportPath.empty());
  EXPECT_EQ(r.finalStatus, "Операция завершена НЕ успешно!");
  EXPECT_TRUE(rig.observer.Has("box", c.shown)) << c.shown;
  EXPECT_TRUE(rig.StoredRecords().empty());
  EXPECT_FALSE(std::filesystem::exists(rig.settings.reportPath));
  EXPECT_EQ(PassesOf(rig.observer), 0);
  EXPECT_EQ(rig.observer.Has("log", "Прибор("), c.reachedCalculator);
  EXPECT_FALSE(rig.standOpenAtEnd);
  EXPECT_FALSE(rig.calcOpenAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Verification, Refusal,
    ::testing::Values(
        RefusalCase{"results_file_unreachable", [](RigOptions& o) { o.resultsFileMissing = true; },
                    nullptr, mb::kIdYes, "Файл базы данных ", false},
        RefusalCase{"no_usb_device", [](RigOptions& o) { o.calculatorPresent = false; }, nullptr,
                    mb::kIdYes, "Не найдено ни одного прибора, подключенного по интерфейсу USB!",
                    false},
        RefusalCase{"wrong_device_type", [](RigOptions& o) { o.calc.deviceType = 5891; }, nullptr,
                    mb::kIdYes, "Подключенное устройство не является прибором заданного типа!",
                    true},
        RefusalCase{"firmware_not_accepted", nullptr,
                    [](VerificationSettings& s) {
                      s.acceptedFirmware = {0x03000500, 0x01010205};
                    },
                    mb::kIdYes, "Недопустимая версия встроенного ПО прибора (ПВ 5.01, АВ 3.00)!",
                    true},
        RefusalCase{"checksum_mismatch",
                    [](RigOptions& o) { o.calc.checksum = sim::ChecksumCase::kMismatch; }, nullptr,
                    mb::kIdYes,
                    "Не совпадает прочитанная и подсчитанная контрольные суммы калибровок!", true},
        RefusalCase{"calibrations_not_locked",
                    [](RigOptions& o) { o.calc.calibrationLocked = false; }, nullptr, mb::kIdYes,
                    "Перед выполнением поверки необходимо сделать запрет калибровок!", true},
        RefusalCase{"stand_silent", [](RigOptions& o) { o.standFault = sim::StandFault::kSilent; },
                    nullptr, mb::kIdYes, "Стенд ПЛН5 не найден.", true},
        RefusalCase{"other_device_type", [](RigOptions& o) { o.otherDeviceType = true; }, nullptr,
                    mb::kIdYes,
                    "Подключен вычислитель ДРК-4Н-03М АВ 3.0 ПВ 5.1 серийный номер "
                    "10-000001. Для поверки",
                    true},
        RefusalCase{"operator_answers_no", nullptr, nullptr, mb::kIdNo,
                    "Подключен вычислитель ЗР3-03М АВ 3.0 ПВ 5.1 КСПО", true}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(RunRefusal, AcceptedFirmwareListedOrEmptyListGoesAhead) {
  for (const std::vector<uint32_t>& list :
       {std::vector<uint32_t>{}, std::vector<uint32_t>{0x01010205, 0x03000501}}) {
    RunRig rig;
    rig.settings.acceptedFirmware = list;
    EXPECT_TRUE(rig.Run().completed) << list.size();
  }
}

// The operator's answer is No in both rounds, yet it matters in one: the accepted device type is
// refused by that answer, the other type by the run itself. Both must leave the same refusal line
// in the log.
TEST(RunRefusal, OperatorNoAndOtherTypeAreLoggedAsRefusals) {
  for (bool otherType : {false, true}) {
    RigOptions o;
    o.otherDeviceType = otherType;
    RunRig rig(o);
    rig.observer.answer = mb::kIdNo;
    rig.Run();
    EXPECT_TRUE(rig.observer.Has("log", "...Отказ от поверки...")) << otherType;
    // The other type is not asked about at all.
    EXPECT_EQ(rig.observer.Has("log", "Подключен вычислитель ЗР3"), !otherType);
  }
}

// --- "Стоп" and failures inside a pass ------------------------------------------

struct StopCase {
  const char* name;
  const char* kind;
  const char* prefix;
  // Counted by the observer from 1, over reports of this kind with this prefix. The count goes on
  // rising after the match, so the stop is requested once per run.
  int occurrence;
  int model;
  // False for the two rows stopped before a point has put the calculator into its verification
  // mode: there is nothing to end yet.
  bool endCommand;  // the end-of-verification command follows
  // Link reads: armed by the operation's status, pressed once its request
  // has gone out (the next block logged is the awaited answer).
  const char* armStatus = nullptr;
  // Says which report with the armStatus text arms the stop. For archive_read it is 2: the second
  // such status arms, and the next calculator block, the first one counted, presses the stop.
  // Blocks logged before the arming are not counted.
  int armOccurrence = 1;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopDuringRun : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopDuringRun, TakesTheFailurePathOfThatStep) {
  const StopCase& c = GetParam();
  RigOptions o;
  o.calc = Model(c.model);
  RunRig rig(o);
  if (c.armStatus)
    rig.StopAt(c.kind, c.prefix, c.occurrence, "status", c.armStatus, c.armOccurrence);
  else
    rig.StopAt(c.kind, c.prefix, c.occurrence);

  const RunOutcome r = rig.Run();

  EXPECT_FALSE(r.completed);
  EXPECT_TRUE(r.verdict.empty());
  EXPECT_TRUE(rig.observer.Has("log", "Выполнение прервано пользователем!"));
  EXPECT_EQ(rig.observer.Has("log", kEndStep), c.endCommand);
  EXPECT_EQ(rig.observer.Has("log", kEndCommand), c.endCommand);
  // The command must reach the calculator too, or it stays in its
  // verification mode after "Стоп".
  EXPECT_EQ(rig.calc.VerificationMode(), 0);
  EXPECT_TRUE(rig.StoredRecords().empty());
  EXPECT_FALSE(std::filesystem::exists(rig.settings.reportPath));
  EXPECT_FALSE(rig.observer.Has("done", ""));
  // An aborted run that returned 0 sets no final status of its own: the
  // last one is that of closing the calculator's link.
  EXPECT_EQ(r.finalStatus, "Соединение разорвано...");
  EXPECT_FALSE(rig.standOpenAtEnd);
  EXPECT_FALSE(rig.calcOpenAtEnd);
}

// The rows go roughly in the order of the run. The countdown row stops at 10.5, the first value
// shown, because a 10 s wait sleeps 21 times for half a second.
INSTANTIATE_TEST_SUITE_P(
    Verification, StopDuringRun,
    ::testing::Values(
        StopCase{"identification_read", "log", "Прибор(", 1, 2, false, "Чтение версии"},
        StopCase{"stand_read", "status", "Установка меры R в значение 125.800 Ом!", 1, 2, false},
        StopCase{"connect_wait", "status", "Ожидание 0.1 сек.", 1, 2, true},
        StopCase{"countdown_before_command", "progress", "Осталось 10.5 сек.", 1, 2, true},
        StopCase{"settling_wait", "status", "Ожидание 10.0 сек. для установки значений", 2, 2,
                 true},
        StopCase{"archive_wait", "status", "Ожидание 20.0 сек.", 1, 2, true},
        StopCase{"archive_read", "log", "Прибор(", 1, 2, true, "Чтение часового архива", 2},
        StopCase{"current_wait", "status", "Ожидание 10.0 сек....", 3, 3, true},
        StopCase{"current_read", "log", "Прибор(", 1, 3, true, "Чтение текущих"},
        // While the pass closes: just before the end command, and during the
        // last current read, whose failure the pass otherwise ignores.
        StopCase{"before_end_command", "log", "Посылка сообщения WM_VESTORA_MESSAGE: Окончание", 1,
                 2, true},
        StopCase{"closing_current_read", "log", "Прибор(", 1, 2, true, "Чтение текущих"}),
    [](const auto& i) { return std::string(i.param.name); });

struct MidRunFault {
  const char* name;
  std::function<void(RigOptions&)> device;
  // Whether the end command must appear in the log. The line records the attempt, not its arrival:
  // it is expected even when the calculator has vanished and can no longer take it.
  bool endCommand;
};

void PrintTo(const MidRunFault& c, std::ostream* os) { *os << c.name; }

class FailureInPass : public ::testing::TestWithParam<MidRunFault> {};

TEST_P(FailureInPass, EndsTheRunWithNothingStored) {
  RigOptions o;
  GetParam().device(o);
  RunRig rig(o);
  const RunOutcome r = rig.Run();
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(r.finalStatus, "Операция завершена НЕ успешно!");
  EXPECT_EQ(rig.observer.Has("log", kEndCommand), GetParam().endCommand);
  if (!rig.calc.Vanished()) EXPECT_EQ(rig.calc.VerificationMode(), 0);
  EXPECT_TRUE(rig.StoredRecords().empty());
  EXPECT_FALSE(std::filesystem::exists(rig.settings.reportPath));
  EXPECT_FALSE(rig.standOpenAtEnd);
  EXPECT_FALSE(rig.calcOpenAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Verification, FailureInPass,
    ::testing::Values(
        MidRunFault{"calculator_vanishes",
                    [](RigOptions& o) {
                      o.calc.scenario = sim::ScenarioName(sim::Scenario::kDisappear);
                    },
                    true},
        MidRunFault{"archive_never_closed",
                    [](RigOptions& o) {
                      o.calc.scenario = sim::ScenarioName(sim::Scenario::kArchiveMissing);
                    },
                    true},
        // The stand refusing the resistance ends the pass without the command.
        MidRunFault{"stand_never_acknowledges",
                    [](RigOptions& o) { o.standFault = sim::StandFault::kNoOk; }, false},
        // Gone after the first pulse train: setting point 2 fails while the
        // calculator is in the mode of point 1, which the command ends.
        MidRunFault{"stand_vanishes_after_pulses",
                    [](RigOptions& o) { o.standFault = sim::StandFault::kVanish; }, true},
        // Quiet after the first pulse train with the line still open.
        MidRunFault{"stand_falls_silent_after_pulses",
                    [](RigOptions& o) { o.standFault = sim::StandFault::kFallsSilent; }, true}),
    [](const auto& i) { return std::string(i.param.name); });

// --- after the verdict: the lock and the results file ------------------------------

struct LockFailure {
  const char* name;
  bool lockedBefore;
  // The stop stands in for a failing link: it interrupts the lock at this operation, which then
  // counts as not done.
  const char* stopStatus;  // "Стоп" at this operation of the lock
  int occurrence;
};

void PrintTo(const LockFailure& c, std::ostream* os) { *os << c.name; }

class LockFails : public ::testing::TestWithParam<LockFailure> {};

TEST_P(LockFails, PassedDeviceIsNotStored) {
  const LockFailure& c = GetParam();
  RigOptions o;
  o.calc.calibrationLocked = c.lockedBefore;
  RunRig rig(o);
  rig.settings.checkKalibrEnable = 0;
  rig.StopAt("status", c.stopStatus, c.occurrence);
  const RunOutcome r = rig.Run();
  EXPECT_FALSE(r.completed);
  EXPECT_TRUE(r.verdict.empty());
  EXPECT_TRUE(
      rig.observer.Has("box", "Запрет калибровок не был выполнен! Повторите попытку поверки!"));
  EXPECT_TRUE(rig.StoredRecords().empty());
  EXPECT_FALSE(rig.host.reportShown);
  EXPECT_FALSE(rig.standOpenAtEnd);
  EXPECT_FALSE(rig.calcOpenAtEnd);
}

// The two rows take the two ways through the lock. A device that comes locked is stopped while its
// state is read; one that comes open is stopped at the command that would lock it.
INSTANTIATE_TEST_SUITE_P(
    Verification, LockFails,
    ::testing::Values(
        // The adjustment read of the lock is the second one of the run.
        LockFailure{"adjustment_read", true, "Чтение наладочной информации", 2},
        LockFailure{"lock_command", false, "Запись служебной команды (запрет калибровок)", 1}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(RunStore, FailedWriteCompletesTheRunWithAReportSayingSo) {
  RunRig rig;
  // The file passes the check before the run, then is spoilt while the
  // device is measured: every write and read-back fails.
  rig.observer.onEvent = [&rig](const RunEvent& e) {
    if (e.kind == "log" && e.text.rfind("...Начало поверки", 0) == 0)
      WriteFileBytes(rig.settings.resultsPath, std::string(4096, 'x'));
  };
  const RunOutcome r = rig.Run();
  EXPECT_TRUE(r.completed);
  EXPECT_FALSE(r.stored);
  EXPECT_EQ(r.finalStatus, "Операция успешно завершена!");
  EXPECT_TRUE(
      rig.observer.Has("box",
                       "Не удалось выполнить запись в базу данных Access (Серийный номер 10000001, "
                       "успешных попыток записи 0 из 5, успешных чтений 0)!"));
  const std::string page = ReadFileBytes(rig.settings.reportPath);
  EXPECT_TRUE(
      Contains(page, cp1251::FromUtf8("<PRE>Не удалось выполнить сохранение в БД Access!</PRE>")));
  EXPECT_FALSE(Contains(page, cp1251::FromUtf8("Заключение по результатам поверки")));
  EXPECT_TRUE(rig.host.reportShown);
}

// --- the production database -------------------------------------------------------

TEST(RunProductionDb, UnreachableServerIsReportedOnceTheRecordWaitsAndTheRunGoesOn) {
  RunRig rig;
  rig.settings.productionDbEnabled = true;
  ProductionDbConnection conn;
  conn.host = "127.0.0.1";
  conn.port = 1;  // nothing listens there
  conn.user = "zr3";
  conn.password = "Geheim-42";
  conn.enable = 1;
  const RunOutcome r = rig.Run(&conn);
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.verdict, "ГОДЕН");
  EXPECT_EQ(rig.StoredRecords().size(), 1u);
  // The station's start-up connection says it failed, with the library's text;
  // the copy (row and device update, one transaction) reports its failure
  // once, and the record waits in the results file's queue.
  EXPECT_EQ(rig.observer.CountOf("box", "Попытка подключения к базе данных: "), 1u);
  EXPECT_TRUE(rig.observer.Has(
      "box", "Попытка подключения к базе данных: не удалось соединиться с сервером базы данных"))
      << rig.observer.Of("box").front();
  EXPECT_EQ(rig.observer.CountOf("box", "Ошибка при работе с базой данных MySQL: "), 1u);
  EXPECT_TRUE(rig.observer.Has(
      "box", "Ошибка при работе с базой данных MySQL: Нет подключения к базе данных!"));
  EXPECT_EQ(ProductionQueue(rig.settings.resultsPath).Count(), 1);
  for (const RunEvent& e : rig.observer.Events())
    EXPECT_FALSE(Contains(e.text, conn.password)) << e.kind << ": " << e.text;
}

TEST(RunProductionDb, DisabledDatabaseIsNotTouched) {
  RunRig rig;
  ProductionDbConnection conn;
  conn.host = "127.0.0.1";
  conn.port = 1;
  const RunOutcome r = rig.Run(&conn);
  EXPECT_TRUE(r.completed);
  EXPECT_FALSE(rig.observer.Has("box", "Ошибка при работе с базой данных MySQL"));
  EXPECT_FALSE(rig.observer.Has("log", "Ошибка при работе с базой данных MySQL"));
}

// --- settings from start-up ---------------------------------------------------------

TEST(RunSettings, TakenFromTheStartupState) {
  TempDir home;
  WriteFileBytes(home / "settings.ini",
                 cp1251::FromUtf8(
                     "[Settings\\Common]\r\nComPln5=4\r\nPoveritelFamily=Петров П.П.\r\n"
                     "[Settings\\Settings]\r\nManufacturer=1\r\nCheckKalibrEnable=0\r\n"
                     "UseRostestHeader=1\r\nPathVestoraConditions=" ZR3_SOURCE_DIR
                     "/tests/fixtures/report-header/set2.ini\r\n"
                     "[Settings\\ExternalConditions]\r\nTemperature=20.5\r\n"));
  WriteFileBytes(home / "Versions.txt", "0205 0101\r\n0501 0300\r\n");
  StartupContext ctx;
  ctx.Start({home.path(), true, ""});
  EXPECT_TRUE(SettingsFromStartup(ctx).equipment.empty());  // until the header is read
  ASSERT_TRUE(ctx.LoadReportHeader(nullptr));
  const VerificationSettings s = SettingsFromStartup(ctx);
  ASSERT_EQ(s.equipment.size(), size_t{4});
  EXPECT_EQ(s.equipment[3].name, "Секундомер СОСпр-2б № 0071");
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.verifier, "Петров П.П.");
  EXPECT_EQ(s.standPort, 4);
  EXPECT_EQ(s.manufacturer, 1);
  EXPECT_EQ(s.checkKalibrEnable, 0);
  EXPECT_TRUE(s.useHeader);
  EXPECT_FLOAT_EQ(s.extTemperature, 20.5f);
  EXPECT_EQ(s.acceptedFirmware, (std::vector<uint32_t>{0x01010205, 0x03000501}));
  EXPECT_EQ(s.reportPath, ctx.ReportPath());
  EXPECT_EQ(s.resultsPath, ctx.ResultsPath());
  EXPECT_FALSE(s.productionDbEnabled);
}

// --- the built-in training bench ----------------------------------------------------

TEST(RunSimulatedBench, UnknownScenarioIsRefused) {
  std::string error;
  EXPECT_EQ(CompositionRoot::Make({true, "no-such-scenario"}, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

// The window's --simulate trains on the real clock, --fast (and the console)
// on the virtual one; either is in force only while the root lives.
TEST(RunSimulatedBench, TheChoiceDecidesTheClock) {
  ASSERT_FALSE(Clock().IsVirtual());
  for (bool virtualClock : {true, false}) {
    std::string error;
    {
      // Lives in a block of its own, so that the root is destroyed before the clock is checked
      // again. The second round also depends on this, as it starts from the real clock.
      std::unique_ptr<CompositionRoot> root =
          CompositionRoot::Make({true, "", virtualClock}, &error);
      ASSERT_TRUE(root) << error;
      EXPECT_EQ(Clock().IsVirtual(), virtualClock);
    }
    EXPECT_FALSE(Clock().IsVirtual());
  }
}

TEST(RunSimulatedBench, TrainingRunOnTheBuiltInSimulators) {
  for (const char* scenario : {"", "fail-pass12"}) {
    std::string error;
    TempDir dir;
    std::unique_ptr<CompositionRoot> root = CompositionRoot::Make({true, scenario}, &error);
    ASSERT_TRUE(root) << error;
    EXPECT_TRUE(root->Simulated());
    VerificationSettings s;
    s.verifier = "Петров П.П.";
    s.resultsPath = dir / "PDB.sqlite";
    s.reportPath = dir / "Report.htm";
    ASSERT_TRUE(ResultsFile::CreateFromTemplate(s.resultsPath, error)) << error;
    RunObserver observer;
    VerifySession session;
    s.standPort = root->StandPort();  // the simulated stand's own port
    const RunOutcome r = session.Run(s, observer, root->MakeStationConfig());
    EXPECT_TRUE(r.completed) << scenario;
    EXPECT_EQ(r.verdict, *scenario ? "НЕ ГОДЕН" : "ГОДЕН");
    EXPECT_FALSE(r.serialText.empty());
    EXPECT_TRUE(std::filesystem::exists(s.reportPath));
  }
}

// Runs on the virtual clock of the training bench: the virtual time runs
// ahead with every run, the records keep the real time.
TEST(RunSimulatedBench, StoredRecordsCarryTheRealTimeNotTheVirtualOne) {
  std::string error;
  TempDir dir;
  StartupContext ctx;
  ASSERT_TRUE(ctx.Start({dir.path(), false, {}, false}, &error)) << error;
  std::unique_ptr<CompositionRoot> root = CompositionRoot::Make({true, "", true}, &error);
  ASSERT_TRUE(root) << error;
  VerificationSettings s = root->RunSettings(ctx);
  s.verifier = "Петров П.П.";
  ASSERT_TRUE(ResultsFile::CreateFromTemplate(s.resultsPath, error)) << error;
  for (int run = 0; run < 2; ++run) {
    RunObserver observer;
    VerifySession session;
    ASSERT_TRUE(session.Run(s, observer, root->MakeStationConfig()).completed) << run;
  }
  const int64_t real = RealClock::Instance().LocalNow().ToEpochSeconds();
  // The virtual time ran ahead by the waits of both runs.
  ASSERT_GT(Clock().LocalNow().ToEpochSeconds() - real, 120);
  ResultsStore db;
  ASSERT_TRUE(db.File().Open(s.resultsPath.string(), false, nullptr));
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), rows, nullptr));
  ASSERT_EQ(rows.size(), 2u);
  for (const ResultsRecord& r : rows) {
    EXPECT_LE(std::llabs(r.date.ToEpochSeconds() - real), 30) << r.date.ToIsoText();
    EXPECT_EQ(r.printDate, r.date);
  }
}

// --- time -------------------------------------------------------------------------

SystemTime At(int y, int mo, int d, int h, int mi, int s) {
  return SystemTime::Make(y, mo, d, h, mi, s);
}

// Both times lie in the hour before the current one: the command at minute 59, second 35, the
// archive at its full hour. Minutes and seconds of the current time drop out, so 10:00:07 and
// 10:59:59 both give 09:59:35 and 09:00:00. A clock set that way reaches the full hour 25 s later,
// which closes the archive hour to be read. The other cases step back over midnight, month ends, a
// leap day and New Year.
TEST(RunTime, CommandAndArchiveTimesCarryIntoDayMonthAndYear) {
  struct Case {
    SystemTime now, command, archive;
  };
  const Case cases[] = {
      {At(2026, 1, 15, 10, 0, 7), At(2026, 1, 15, 9, 59, 35), At(2026, 1, 15, 9, 0, 0)},
      {At(2026, 1, 15, 10, 59, 59), At(2026, 1, 15, 9, 59, 35), At(2026, 1, 15, 9, 0, 0)},
      {At(2026, 1, 15, 0, 10, 0), At(2026, 1, 14, 23, 59, 35), At(2026, 1, 14, 23, 0, 0)},
      {At(2026, 3, 1, 0, 10, 0), At(2026, 2, 28, 23, 59, 35), At(2026, 2, 28, 23, 0, 0)},
      {At(2028, 3, 1, 0, 10, 0), At(2028, 2, 29, 23, 59, 35), At(2028, 2, 29, 23, 0, 0)},
      {At(2026, 5, 1, 0, 0, 0), At(2026, 4, 30, 23, 59, 35), At(2026, 4, 30, 23, 0, 0)},
      {At(2027, 1, 1, 0, 10, 0), At(2026, 12, 31, 23, 59, 35), At(2026, 12, 31, 23, 0, 0)},
  };
  for (const Case& c : cases) {
    const PointTimes t = ComputePointTimes(c.now);
    EXPECT_EQ(t.command, c.command) << c.now.ToIsoText() << " -> " << t.command.ToIsoText();
    EXPECT_EQ(t.archive, c.archive) << c.now.ToIsoText() << " -> " << t.archive.ToIsoText();
  }
}

TEST(RunTime, RunAfterMidnightOfNewYearReadsTheLastHourOfTheOldYear) {
  RigOptions o;
  o.start = At(2027, 1, 1, 0, 10, 0);
  RunRig rig(o);
  std::vector<SystemTime> deviceClock;
  rig.observer.onEvent = [&](const RunEvent& e) {
    if (e.kind == "status" && e.text.rfind("Ожидание 10.0 сек. для установки значений", 0) == 0)
      deviceClock.push_back(rig.calc.DeviceNow());
  };
  const RunOutcome r = rig.Run();
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.verdict, "ГОДЕН");
  ASSERT_EQ(deviceClock.size(), 2u);
  for (const SystemTime& t : deviceClock) {
    // Set by the verification command just before: 23:59:35 of 31.12.2026.
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 35);
  }
  EXPECT_EQ(rig.observer.CountOf("log", "Чтение часового архива за 31.12.2026 23:00:00"), 2u);
  const auto rows = rig.StoredRecords();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].date, o.start);
}

TEST(RunTime, FixedWaitsAreKeptExactly) {
  RigOptions o;
  o.calc = Model(3);
  RunRig rig(o);
  ASSERT_TRUE(rig.Run().completed);
  // Each wait: total / 500 + 1 sleeps of 500 ms, each after a 1 ms abort poll,
  // from its announcement to the next logged action.
  const std::vector<RunEvent> ev = rig.observer.Events();
  std::vector<uint64_t> waits;
  for (size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].kind != "log" || ev[i].text.rfind("Ожидание ", 0) != 0) continue;
    for (size_t j = i + 1; j < ev.size(); ++j) {
      if (ev[j].kind == "log") {
        waits.push_back(ev[j].tick - ev[i].tick);
        break;
      }
    }
  }
  const uint64_t s10 = 21 * 501, s20 = 41 * 501;
  EXPECT_EQ(waits, (std::vector<uint64_t>{501, s10, s10, s20, s10, s10, s20, s10, s10}));

  // The countdown of the first 10 s wait.
  std::vector<std::string> countdown;
  for (size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].kind == "log" && ev[i].text == "Ожидание 10.0 сек.") {
      for (size_t j = i + 1; j < ev.size() && ev[j].kind != "log"; ++j)
        if (ev[j].kind == "progress") countdown.push_back(ev[j].text);
      break;
    }
  }
  ASSERT_EQ(countdown.size(), 21u);
  EXPECT_EQ(countdown.front(), "Осталось 10.5 сек.");
  EXPECT_EQ(countdown.back(), "Осталось 0.5 сек.");
}

// --- the average of three passes ---------------------------------------------------

TEST(RunAverage, FloatsAndWordsAveragedTheRestFromTheirPass) {
  ResultsRecord a, b, c;
  ResultsRecord* rs[3] = {&a, &b, &c};
  const float t[3] = {65.0f, 66.0f, 68.0f};
  const uint16_t w[3] = {10, 11, 13};
  for (int i = 0; i < 3; ++i) {
    ResultsRecord& r = *rs[i];
    r.version.SetSerialNumber(100 + i);
    for (int p = 1; p <= 2; ++p) {
      r.Archive(p).SetT(6, t[i] * p);
      r.Archive(p).SetM(0, t[i]);
      r.Archive(p).SetQg(2, t[i]);
      r.Archive(p).SetHeatInputFloat(1, 7, t[i]);
      r.Archive(p).SetHeatInputWord(0, 1, w[i]);
      r.Archive(p).SetF32(ArchiveRecord::kDpOffset, t[i]);
      r.Archive(p).SetU32(ArchiveRecord::kHeaderOffset, 1000u + i);
      r.Current(p).SetValue(5, 6, t[i]);
      r.Current(p).SetHeatValue(5, 2, t[i]);
      r.Current(p).SetU32(CurrentValues::kWord192Offset, 7000u + i);
      r.Current(p).SetFaultWord(static_cast<uint16_t>(i + 1));
    }
  }
  const ResultsRecord avg = AverageOfPasses(a, b, c);
  const float mean = (t[0] + t[1] + t[2]) * 0.33333334f;
  for (int p = 1; p <= 2; ++p) {
    EXPECT_EQ(avg.Archive(p).T(6), (t[0] * p + t[1] * p + t[2] * p) * 0.33333334f);
    EXPECT_EQ(avg.Archive(p).M(0), mean);
    EXPECT_EQ(avg.Archive(p).Qg(2), mean);
    EXPECT_EQ(avg.Archive(p).HeatInputFloat(1, 7), mean);
    EXPECT_EQ(avg.Archive(p).HeatInputWord(0, 1), 11);  // 34 / 3
    EXPECT_EQ(avg.Archive(p).Dp(), mean);
    EXPECT_EQ(avg.Archive(p).U32(ArchiveRecord::kHeaderOffset), 1000u);
    EXPECT_EQ(avg.Current(p).Value(5, 6), mean);
    EXPECT_EQ(avg.Current(p).HeatValue(5, 2), mean);
    EXPECT_EQ(avg.Current(p).U32(CurrentValues::kWord192Offset), 7002u);  // the third pass
    EXPECT_EQ(avg.Current(p).FaultWord(), 1);                             // the first pass
  }
  EXPECT_EQ(avg.Serial(), 100u);
}

}  // namespace
}  // namespace zr3::test
