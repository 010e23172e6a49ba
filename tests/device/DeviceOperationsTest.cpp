// Device operations of CHeatMeter against the simulated calculator over the
// real USB HID link: connect-and-identify with its refusals, the request
// outcomes of SendQueryTo, service commands, archive and current reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "SimulatedCalculatorRig.h"
#include "links/Checksums.h"

namespace zr3 {
namespace {

using test::SimulatedCalculatorRig;

// Reads a 16-bit value with the high byte first, as Modbus frames carry it: bytes 0x00 0x6D give
// 109.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Options of a calculator on the full platform; a test changes only what it is about. The defaults
// make a device that ConnectAndIdentify accepts.
sim::CalculatorOptions Full(uint16_t firmware = 0x0501, uint16_t platform = 0x0500) {
  sim::CalculatorOptions o;
  o.platformWord = platform;
  o.firmware = firmware;
  o.hardware = 0x0300;
  return o;
}
// The same for the compact platform. Firmware has no default because the identification steps
// depend on it: 0x0205, 0x0204 and 0x01FF each take a different path.
sim::CalculatorOptions Compact(uint16_t firmware, uint16_t platform = 0x0300) {
  sim::CalculatorOptions o;
  o.model = 2;
  o.platformWord = platform;
  o.firmware = firmware;
  o.hardware = 0x0201;
  return o;
}

// Compared letter by letter with the box shown, so a change of wording in the device code must be
// repeated here. The type refusal is the one shown with the exclamation style; the other two are
// plain information.
const char* kTypeRefusal = "Подключенное устройство не является прибором заданного типа!";
const char* kChecksumRefusal =
    "Не совпадает прочитанная и подсчитанная контрольные суммы калибровок!";
const char* kLockRefusal = "Перед выполнением поверки необходимо сделать запрет калибровок!";

struct IdentifyCase {
  const char* name;
  sim::CalculatorOptions options;
  // Goes into m_CheckKalibrEnable. With 1 an unlocked calibration is a refusal; with 0 the same
  // full device is accepted and merely reported as unlocked.
  int checkKalibr;
  int result;
  const char* refusal;  // nullptr: none
  // Length of the calibration sum that was compared last, 0 if none was. A compact device leaves
  // 240 when the long sum matches, and 198 when it does not, whether the short sum then matches or
  // not.
  uint32_t checksumLength;
  // What IsCalibrationUnlocked() must say, which is not always what the device was set to:
  // firmware 0x01FF is unlocked in its options but reports false, because its lock is not read.
  bool unlocked;
};

// The compact rows mark the firmware limits: 0x0205 compares the sum, 0x0204 does not, 0x0200
// still tests the lock and 0x01FF tests neither. `with` takes the options by value, so a row
// changes its own copy and leaves the others alone.
std::vector<IdentifyCase> IdentifyCases() {
  auto with = [](sim::CalculatorOptions o, auto change) {
    change(o);
    return o;
  };
  using O = sim::CalculatorOptions;
  return {
      {"full, sound", Full(), 1, 1, nullptr, 294, false},
      {"full second edition, model 5", with(Full(0x0501, 0x0502), [](O& o) { o.model = 5; }), 1, 1,
       nullptr, 294, false},
      {"full, firmware 0x0500", Full(0x0500), 1, 1, nullptr, 294, false},
      {"full, checksum mismatch",
       with(Full(), [](O& o) { o.checksum = sim::ChecksumCase::kMismatch; }), 1, 0,
       kChecksumRefusal, 294, false},
      {"full, 198-byte sum is not accepted",
       with(Full(), [](O& o) { o.checksum = sim::ChecksumCase::kMatch198; }), 1, 0,
       kChecksumRefusal, 294, false},
      {"full, unlocked, check on", with(Full(), [](O& o) { o.calibrationLocked = false; }), 1, 0,
       kLockRefusal, 294, true},
      {"full, unlocked, check off", with(Full(), [](O& o) { o.calibrationLocked = false; }), 0, 1,
       nullptr, 294, true},
      {"compact 0x0205, 240-byte sum", Compact(0x0205), 1, 1, nullptr, 240, false},
      {"compact 0x0205, 198-byte sum",
       with(Compact(0x0205), [](O& o) { o.checksum = sim::ChecksumCase::kMatch198; }), 1, 1,
       nullptr, 198, false},
      {"compact 0x0205, mismatch",
       with(Compact(0x0205), [](O& o) { o.checksum = sim::ChecksumCase::kMismatch; }), 1, 0,
       kChecksumRefusal, 198, false},
      {"compact 0x0204 skips the checksum comparison",
       with(Compact(0x0204), [](O& o) { o.checksum = sim::ChecksumCase::kMismatch; }), 1, 1,
       nullptr, 0, false},
      {"compact 0x0200, unlocked, check on",
       with(Compact(0x0200), [](O& o) { o.calibrationLocked = false; }), 1, 0, kLockRefusal, 0,
       true},
      {"compact 0x01FF skips the adjustment read and the lock test",
       with(Compact(0x01FF), [](O& o) { o.calibrationLocked = false; }), 1, 1, nullptr, 0, false},
      {"compact 0x0408, model 4", with(Compact(0x0408, 0x04FF), [](O& o) { o.model = 4; }), 1, 1,
       nullptr, 240, false},
      {"device type 5891", with(Full(), [](O& o) { o.deviceType = 5891; }), 1, 0, kTypeRefusal, 0,
       false},
  };
}

TEST(ConnectAndIdentify, AcceptsOrRefusesByPlatformFirmwareChecksumAndLock) {
  for (const auto& c : IdentifyCases()) {
    SCOPED_TRACE(c.name);
    SimulatedCalculatorRig rig(c.options);
    ASSERT_EQ(rig.found, 1);
    rig.dev->m_CheckKalibrEnable = c.checkKalibr;
    EXPECT_EQ(rig.dev->ConnectAndIdentify(rig.img), c.result);
    EXPECT_EQ(rig.dev->IsConnected(), c.result == 1);
    EXPECT_EQ(rig.LinkOpen(), c.result == 1);  // every refusal closes the link
    EXPECT_EQ(rig.img.checksumLength, c.checksumLength);
    EXPECT_EQ(rig.dev->IsCalibrationUnlocked(), c.unlocked);
    const auto boxes = rig.window.Boxes();
    if (c.refusal) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.refusal);
      EXPECT_EQ(boxes[0].caption, "Информация");
      EXPECT_EQ(boxes[0].style,
                c.refusal == std::string(kTypeRefusal) ? mb::kExclamation : mb::kInformation);
      EXPECT_EQ(rig.window.Of("status").back(), "Соединение разорвано...");
    } else {
      EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    }
    if (c.result == 1 && c.checksumLength != 0) {
      EXPECT_EQ(rig.img.checksum, rig.calc->StoredChecksum());
    }
  }
}

TEST(ConnectAndIdentify, FillsTheIdentificationAndReportsTheDevice) {
  auto o = Full();
  o.serial = 23456789;
  o.model = 3;
  SimulatedCalculatorRig rig(o);
  ASSERT_EQ(rig.dev->ConnectAndIdentify(rig.img), 1);
  EXPECT_EQ(rig.img.SerialNumber(), 23456789u);
  EXPECT_EQ(rig.img.ModelCode(), 3);
  EXPECT_EQ(rig.img.Firmware(), 0x0501);
  // High byte before the dot, low byte after it: hardware 0x0300 gives "АВ 3.0" and firmware
  // 0x0501 gives "ПВ 5.1".
  EXPECT_EQ(rig.img.deviceText, "АВ 3.0 ПВ 5.1");
  EXPECT_EQ(rig.window.Of("info").back(), "Информация о приборе: АВ 3.0 ПВ 5.1");
  EXPECT_EQ(rig.window.Of("status").front(), "Попытка соединения с вычислителем...");
  EXPECT_EQ(rig.window.Of("operation").front(), "Соединение с вычислителем");
  // Every report goes to the exchange monitor with the calculator's prefix.
  size_t out = 0, in = 0;
  for (const auto& l : rig.window.Of("log")) {
    // Adds 1 for a line that starts with the prefix. Searching from position 0 backwards can only
    // match at the start.
    out += l.rfind("Прибор(0064) USB Out ->: ", 0) == 0;
    in += l.rfind("Прибор(0064) USB In  ->: ", 0) == 0;
  }
  EXPECT_GE(out, 1u);
  EXPECT_GE(in, 1u);
  // The calibration image is the device's calibration block, and its sum is ours.
  EXPECT_EQ(rig.img.checksum,
            Crc16Modbus(rig.img.calibrationFull.data(), rig.img.calibrationFull.size()));
}

TEST(ConnectAndIdentify, WorksWithTheCombinedRequestToo) {
  SimulatedCalculatorRig rig(Compact(0x0205));
  // Variant 1 has to lead to the same identification as the default one, down to the 240-byte sum.
  rig.dev->m_ProtocolEngine.m_Variant = 1;
  EXPECT_EQ(rig.dev->ConnectAndIdentify(rig.img), 1);
  EXPECT_EQ(rig.img.checksumLength, 240u);
}

TEST(ConnectAndIdentify, NoDeviceOnTheBusEndsWithoutIdentification) {
  SimulatedCalculatorRig rig(Full());
  // The rig has already found its calculator, so the search is repeated with ids that match
  // nothing to take it away again.
  rig.dev->m_TransmitChanel.UsbDevice().FindDevices(0x1234, 0x5678, "", "");  // nothing found
  EXPECT_EQ(rig.dev->ConnectAndIdentify(rig.img), 0);
  EXPECT_FALSE(rig.dev->IsConnected());
  // The serial number is still 0: a failed connection leaves no half-filled identification that
  // could be taken for a device.
  EXPECT_EQ(rig.img.SerialNumber(), 0u);
}

TEST(DeviceOperations, UnsupportedVariantShowsTheOperationError) {
  SimulatedCalculatorRig rig(Full());
  ASSERT_TRUE(rig.Open());
  // A variant the protocol engine does not support. Each operation then fails with a box naming
  // itself, so two calls give two boxes in call order.
  rig.dev->m_ProtocolEngine.m_Variant = 2;
  EXPECT_EQ(rig.dev->ReadVersionInfo(rig.img), 0);
  EXPECT_EQ(rig.dev->ReadAllCurrentValues(rig.img, RequestBlock::Current()), 0);
  const auto boxes = rig.window.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Ошибка выполнения ReadVersionInfo!");
  EXPECT_EQ(boxes[0].caption, "Ошибка");
  EXPECT_EQ(boxes[0].style, mb::kError);
  EXPECT_EQ(boxes[1].text, "Ошибка выполнения ReadAllCurrentValues!");
  // Count compares whole events, so the line ending that the log adds has to be part of the text.
  EXPECT_EQ(rig.window.Count("log:Ошибка выполнения ReadAllCurrentValues!\r\n"), 1u);
}

// --- SendQueryTo outcomes ---------------------------------------------------

TEST(SendQueryTo, OutcomesOfTheLinkScenarios) {
  struct Case {
    const char* scenario;
    int retries;
    int result;          // of ReadVersionInfo
    const char* box;     // nullptr: none
    const char* logged;  // a line that must be in the log, or nullptr
  };
  const std::vector<Case> cases = {
      {"sound", 5, 1, nullptr, nullptr},
      {"silence", 5, 0, "Прибор не отвечает на запросы. Выполнено 5 попыток!", "Повтор 4"},
      {"silence", 0, 0, "Прибор не отвечает на запросы. Выполнено 0 попыток!", nullptr},
      {"bad-crc", 3, 0,
       "Несовпадение контрольной суммы ответа недопустимое число раз. Выполнено 3 попыток!",
       "Не совпала контрольная сумма!"},
      // The link waits for the length the function needs; a short answer is a bad frame.
      {"short-answer", 2, 0,
       "Несовпадение контрольной суммы ответа недопустимое число раз. Выполнено 2 попыток!",
       nullptr},
      {"silence-once", 5, 1, nullptr, "Повтор 1"},
      {"bad-crc-once", 5, 1, nullptr, "Не совпала контрольная сумма!"},
      {"split-answer", 5, 1, nullptr, nullptr},
      {"delayed-answer", 5, 1, nullptr, nullptr},
      {"exception", 5, 0, "Устройство не может выполнить операцию!", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scenario << " x" << c.retries);
    auto o = Full();
    o.scenario = c.scenario;
    std::string why;
    ASSERT_TRUE(o.Validate(&why)) << why;
    SimulatedCalculatorRig rig(o);
    ASSERT_TRUE(rig.Open());
    rig.dev->m_TransmitChanel.m_Attempts = c.retries;
    EXPECT_EQ(rig.dev->ReadVersionInfo(rig.img), c.result);
    const auto boxes = rig.window.Boxes();
    if (c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.box);
    } else {
      EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    }
    if (c.logged) {
      EXPECT_GE(rig.window.Count("log:" + std::string(c.logged) + "\r\n"), 1u);
    }
  }
}

TEST(SendQueryTo, AbortDuringTheReadEndsAtOnce) {
  SimulatedCalculatorRig rig(Full());
  ASSERT_TRUE(rig.Open());
  // "Стоп" once the request is out: the read sees it.
  CProtocolEngine& e = rig.dev->m_ProtocolEngine;
  const uint8_t read[] = {1, 3, 0, 0, 0, 4};  // registers 0..3
  std::memcpy(e.m_Request, read, sizeof read);
  PutCrcLowFirst(e.m_Request + sizeof read, Crc16Modbus(read, sizeof read));
  e.m_RequestLength = sizeof read + 2;
  CancellationSource stop;
  rig.dev->SetStopToken(stop.Token());
  rig.window.onLog = [&](const std::string& line) {
    if (line.rfind("Прибор(", 0) == 0 && line.find(" Out ") != std::string::npos) stop.Cancel();
  };
  EXPECT_EQ(rig.dev->SendQueryTo(5, 2), 0 - 1);
  EXPECT_EQ(rig.window.Count("log:Операция завершена по желанию пользователя!\r\n"), 0u)
      << "the write was refused";
  EXPECT_EQ(rig.window.Count("log:Выполнение прервано пользователем!\r\n"), 1u);
  EXPECT_TRUE(rig.window.Boxes().empty());
}

TEST(SendQueryTo, ListeningWithoutARequestAndNoAnswerIsQuiet) {
  SimulatedCalculatorRig rig(Full());
  ASSERT_TRUE(rig.Open());
  // With a length of 0 nothing is sent and the call just listens. Silence then gives 0 without a
  // box, whereas silence after a real request is reported to the operator.
  rig.dev->m_ProtocolEngine.m_RequestLength = 0;
  EXPECT_EQ(rig.dev->SendQueryTo(2, 1), 0);
  EXPECT_TRUE(rig.window.Boxes().empty());
}

// --- Service commands -------------------------------------------------------

TEST(WriteServiceCmd, CalibrationCodesUseFiveRetriesAndTenSeconds) {
  auto o = Full();
  o.scenario = "silence";
  SimulatedCalculatorRig rig(o);
  ASSERT_TRUE(rig.Open());
  rig.dev->m_TransmitChanel.m_Attempts = 1;
  rig.dev->m_TransmitChanel.m_AnswerTimeout = 1;
  struct Case {
    int code;
    int attempts;
    uint64_t perAttemptMs;
  };
  for (const auto& c : std::vector<Case>{{-92, 5, 10000},
                                         {-101, 5, 10000},
                                         {3, 1, 10000},
                                         {6, 1, 10000},
                                         {9, 1, 1000},
                                         {7, 1, 1000}}) {
    SCOPED_TRACE(c.code);
    rig.window.Clear();
    const uint64_t before = rig.clock.SleptMs();
    EXPECT_EQ(rig.dev->WriteServiceCmd(rig.img, c.code), 0);
    const uint64_t slept = rig.clock.SleptMs() - before;
    EXPECT_GE(slept, c.attempts * c.perAttemptMs);
    EXPECT_LT(slept, c.attempts * c.perAttemptMs + 2000);
    ASSERT_EQ(rig.window.Boxes().size(), 1u);
    EXPECT_EQ(rig.window.Boxes()[0].text, "Прибор не отвечает на запросы. Выполнено " +
                                              std::to_string(c.attempts) + " попыток!");
  }
}

TEST(WriteServiceCmd, CommandLayoutReachesTheDevice) {
  SimulatedCalculatorRig rig(Full());
  ASSERT_TRUE(rig.Open());
  EXPECT_EQ(rig.dev->WriteServiceCmd(rig.img, -92), 1);
  EXPECT_TRUE(rig.calc->Prepared());
  const ServiceCommand sent = rig.img.Command();
  EXPECT_EQ(sent.U16(0), 0xFFA4);
  EXPECT_EQ(rig.window.Of("status").back(), "Запись служебной команды (подготовка поверки)...");
  EXPECT_EQ(rig.window.Of("operation").back(), "Служебная команда");

  SystemTime at{};
  at.year = 2026;
  at.month = 3;
  at.day = 7;
  at.hour = 23;
  at.minute = 59;
  at.second = 35;
  EXPECT_EQ(rig.dev->WriteServiceCmd(rig.img, 9, at), 1);
  const SystemTime now = rig.calc->DeviceNow();
  EXPECT_EQ(now.year, 2026);
  EXPECT_EQ(now.month, 3);
  EXPECT_EQ(now.day, 7);
  EXPECT_EQ(now.hour, 23);
  EXPECT_EQ(now.minute, 59);
  const ServiceCommand timed = rig.img.Command();
  EXPECT_EQ((std::vector<int>{timed.Day(), timed.Month(), timed.U8(4), timed.Hour(), timed.Minute(),
                              timed.Second()}),
            (std::vector<int>{7, 3, 26, 23, 59, 35}));

  // An unknown command is refused by the device with its exception.
  EXPECT_EQ(rig.dev->WriteServiceCmd(rig.img, 42), 0);
  EXPECT_EQ(rig.window.Boxes().back().text, "Недопустимая функция ModBus!");
  EXPECT_EQ(rig.window.Of("status").back(), "Запись служебной команды...");
}

// --- Archive and current values --------------------------------------------

// Sets the device clock just before a full hour and lets the hour close.
void CloseAnHour(SimulatedCalculatorRig& rig, SystemTime* hourStart) {
  SystemTime at = rig.clock.LocalNow();
  at.minute = 59;
  at.second = 50;
  ASSERT_EQ(rig.dev->WriteServiceCmd(rig.img, 9, at), 1);
  // From 59:50 the 20 seconds lead to 00:10 of the next hour, so the device has closed the hour
  // and can serve its record.
  rig.clock.SleepMs(20000);
  *hourStart = at;
  // An hourly record is asked for by the start of its hour: with the clock set to 14:59:50 the
  // result is 14:00:00.
  hourStart->minute = 0;
  hourStart->second = 0;
}

TEST(ReadArchValues, HourlyRecordOnBothPlatforms) {
  struct Case {
    sim::CalculatorOptions options;
    // Counted in registers of two bytes. Only the last portion is checked, because the engine's
    // buffer keeps just the latest request.
    uint16_t lastFirst, lastCount;  // last portion of the read
  };
  // 286 bytes are 143 registers, read as 125 and then 18 starting at 7048 + 125; 280 bytes are
  // 140, which leaves 15. The compact records of 109 and 111 registers fit into one request, so
  // their last portion starts at the beginning, 2740.
  for (const auto& c : std::vector<Case>{{Full(0x0501), 7048 + 125, 18},   // 286 bytes
                                         {Full(0x0500), 7048 + 125, 15},   // 280 bytes
                                         {Compact(0x0205), 2740, 109},     // 218 bytes
                                         {Compact(0x0408), 2740, 111}}) {  // 222 bytes
    SCOPED_TRACE(testing::Message() << std::hex << c.options.firmware);
    SimulatedCalculatorRig rig(c.options);
    ASSERT_EQ(rig.dev->ConnectAndIdentify(rig.img), 1);
    SystemTime hour;
    CloseAnHour(rig, &hour);
    const RequestBlock req = RequestBlock::Archive(RequestBlock::kHourly, hour.year, hour.month,
                                                   hour.day, hour.hour, 0, 0);
    ASSERT_EQ(rig.dev->ReadArchValues(rig.img, req), 1);
    const uint8_t* q = rig.dev->m_ProtocolEngine.m_Request;
    // Function 3 reads holding registers in Modbus; the first register follows in bytes 2 and 3,
    // the count in bytes 4 and 5.
    EXPECT_EQ(q[1], 3);
    EXPECT_EQ(Be16(q + 2), c.lastFirst);
    EXPECT_EQ(Be16(q + 4), c.lastCount);
    ArchiveRecord expected;
    ASSERT_TRUE(rig.calc->HourlyRecord(hour, &expected));
    // FullArchive() gives the full layout for both platforms, so the compact rows test the
    // conversion as well.
    const ArchiveRecord got = rig.img.FullArchive();
    EXPECT_FLOAT_EQ(got.V(0), expected.V(0));
    EXPECT_FLOAT_EQ(got.T(2), expected.T(2));
    EXPECT_NEAR(got.T(2), 65.638, 0.01);
    if (rig.img.IsCompactPlatform()) {
      // Channel 7 does not exist in the compact layout: no-value mark.
      uint32_t bits;
      // T counts from 0, so 6 is channel 7. The mark is a bit pattern, hence the copy into an
      // integer instead of a comparison of floats.
      const float t7 = got.T(6);
      std::memcpy(&bits, &t7, 4);
      EXPECT_TRUE(IsNoValue32(bits));
    }
    const std::string name = rig.window.Of("operation").back();
    EXPECT_EQ(name.rfind("Чтение часового архива за ", 0), 0u) << name;
  }
}

TEST(ReadArchValues, MissingRecordFailsAndLeavesZeros) {
  SimulatedCalculatorRig rig(Full());
  ASSERT_EQ(rig.dev->ConnectAndIdentify(rig.img), 1);
  // Fills the archive area with a value other than zero, so the zeros found below prove that the
  // failed read cleared it and did not leave an older record behind.
  std::memset(rig.img.map.data() + kArchiveFullRegion.offset, 0xEE, 512);
  const RequestBlock req = RequestBlock::Archive(RequestBlock::kHourly, 2020, 1, 1, 0, 0, 0);
  EXPECT_EQ(rig.dev->ReadArchValues(rig.img, req), 0);
  EXPECT_EQ(rig.window.Boxes().back().text, "Нет данных за указанную дату!");
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(rig.img.map[kArchiveFullRegion.offset + i], 0) << i;
  // The status keeps the name and the date of the read that failed, so the operator can see which
  // record is missing.
  EXPECT_EQ(rig.window.Of("status").back(), "Чтение часового архива за 01.01.2020 00:00:00...");
}

TEST(ReadAllCurrentValues, CompactReadIsConvertedToTheFullLayout) {
  SimulatedCalculatorRig rig(Compact(0x0205));
  ASSERT_EQ(rig.dev->ConnectAndIdentify(rig.img), 1);
  ASSERT_EQ(rig.dev->ReadAllCurrentValues(rig.img, RequestBlock::Current()), 1);
  // The compact device is asked for its own 111 registers; the full layout arises only afterwards
  // in the image.
  EXPECT_EQ(Be16(rig.dev->m_ProtocolEngine.m_Request + 4), 111);  // 222 bytes
  const CurrentValues cur = rig.img.FullCurrent();
  uint32_t bits;
  const float p7 = cur.P(6);
  std::memcpy(&bits, &p7, 4);
  EXPECT_TRUE(IsNoValue32(bits));
  EXPECT_NEAR(cur.Value(0, 2), 65.638, 0.01);  // t3 sees the stand's resistance
  EXPECT_EQ(rig.window.Of("operation").back(), "Чтение текущих");
}

// --- Firmware against the accepted list ------------------------------------

TEST(CheckFirmwareVersion, AcceptedListMatchesFirmwareAndHardwareTogether) {
  struct Case {
    std::vector<uint32_t> accepted;
    uint16_t firmware, hardware;
    int result;
  };
  const std::vector<Case> cases = {
      {{}, 0x0205, 0x0101, 1},
      {{0x01010205}, 0x0205, 0x0101, 1},
      {{0x00000205, 0x01010205}, 0x0205, 0x0101, 1},
      {{0x00000205}, 0x0205, 0x0101, 0},  // hardware 0 matches only hardware 0
      {{0x01010205}, 0x0205, 0x0102, 0},
      {{0x01010205}, 0x0501, 0x0101, 0},
      {{0x00000000}, 0x0205, 0x0101, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.firmware << " " << c.hardware);
    test::RecordingObserver window;
    CHeatMeter dev(&window);
    dev.SetMode(0);
    DeviceImage img;
    img.identification.SetFirmware(c.firmware);
    img.identification.SetHardwareVersion(c.hardware);
    EXPECT_EQ(dev.CheckFirmwareVersion(img, c.accepted), c.result);
    EXPECT_EQ(window.Boxes().size(), c.result ? 0u : 1u);
  }
  test::RecordingObserver window;
  CHeatMeter dev(&window);
  dev.SetMode(0);
  DeviceImage img;
  img.identification.SetFirmware(0x0205);
  img.identification.SetHardwareVersion(0x0102);
  EXPECT_EQ(dev.CheckFirmwareVersion(img, {0x01010205}), 0);
  ASSERT_EQ(window.Boxes().size(), 1u);
  EXPECT_EQ(window.Boxes()[0].text,
            "Недопустимая версия встроенного ПО прибора (ПВ 2.05, АВ 1.02)!");
  EXPECT_EQ(window.Boxes()[0].caption, "Подтверждение выполнения");
  EXPECT_EQ(window.Boxes()[0].style, mb::kInformation);
}

}  // namespace
}  // namespace zr3
