#include "verification/VerificationRun.h"

#include "app/Clock.h"
#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "app/Identity.h"
#include "app/StationSettings.h"
#include "app/StringFormat.h"
#include "app/UserInterface.h"
#include "device/CHeatMeter.h"
#include "links/ProtocolCodes.h"
#include "reports/Judgement.h"
#include "reports/ReportPage.h"
#include "stand/CPln5.h"
#include "storage/ResultsStore.h"
#include "verification/ProductionLink.h"

namespace zr3 {

namespace {

constexpr const char* kCaptionConfirm = "Подтверждение выполнения";
const std::string kAsterisks(59, '*');

// Stand settings of the temperature and current points.
constexpr double kPoint1Ohm = 125.8;
constexpr double kPoint2Ohm = 141.2;
constexpr double kCurrent1mA = 5.0;
constexpr double kCurrent2mA = 20.0;
// By these figures a series takes 16 x 409.6 ms, about 6.6 s, with each pulse filling half of its
// period. It has to fit into the waits that follow StartPulses in RunPass.
constexpr int kPulseCount = 16;
constexpr double kPulseLengthMs = 204.8;
constexpr double kPulsePeriodMs = 409.6;

// Fixed waits (ms) and the step every wait polls the abort in.
constexpr uint32_t kWaitStep = 500;
constexpr uint32_t kConnectWait = 100;
// These two waits are tied to the 25 s in ComputePointTimes: 10 s + 20 s carry the calculator's
// clock past the full hour before its archive is read. Shortening either one can make the read
// come before the hour has closed.
constexpr uint32_t kSettleWait = 10000;
constexpr uint32_t kArchiveWait = 20000;

// Service commands of the run.
constexpr int kCmdPoint1 = cmd::kVerify1;
constexpr int kCmdPoint2 = cmd::kVerify2;
constexpr int kCmdEndOfVerification = cmd::kEndVerification;
constexpr int kCmdPrepare = cmd::kPrepare;
constexpr int kCmdLockCalibration = cmd::kLockCalibration;

// The version limits are not all compared the same way: this one is inclusive (0x0200 itself
// qualifies), kFwNoPrepareWhenLocked matches exactly one version, and kHwPrepare is exclusive
// (0x0200 itself does not qualify).
constexpr uint16_t kFwAdjustmentRead = 0x0200;
constexpr uint16_t kFwNoPrepareWhenLocked = 0x0303;
constexpr uint16_t kHwPrepare = 0x0200;

// The averages multiply the float sum by this constant instead of dividing by 3, so the last digit
// can differ from a true division. Keep it if results must stay comparable.
constexpr float kOneThird = 0.33333334f;

// The leap rule is only "divisible by 4 counted from 2000", so 2024 gives 29 days and 2100 does
// too. A month outside 1..12 yields 31 rather than reading past the table.
int DaysOfMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) return (year - 2000) % 4 == 0 ? 29 : 28;
  return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

std::string StampText(const SystemTime& t) {
  return gFormat("%.2d.%.2d.%.2d %.2d:%.2d:%.2d", t.day, t.month, t.year, t.hour, t.minute,
                 t.second);
}

// Texts of the stand connection prompt by model code.
const char* ConnectPrompt(int model) {
  switch (model) {
    case 0:
    case 4: return "Выполните подключение соединителей С1 к разъёмам Х7,Х8,Х12 и С2 к Х1,Х2!";
    case 1: return "Выполните подключение соединителей С1 к разъёмам Х7,Х8,Х9,Х12 и С2 к Х3-Х6!";
    case 2:
    case 3:
    case 5: return "Выполните подключение соединителей С1 к разъёмам Х7,Х8,Х9,Х12 и С2 к Х1-Х6!";
    default: return nullptr;
  }
}

// Decides in RunPass whether the two current points are measured at all; codes 3, 4 and 5 qualify.
bool HasPressureInputs(int model) { return model >= 3 && model <= 5; }

float Avg(float a, float b, float c) { return (a + b + c) * kOneThird; }

void AverageArchive(ArchiveRecord& out, const ArchiveRecord& a, const ArchiveRecord& b,
                    const ArchiveRecord& c) {
  for (int ch = 0; ch < kChannelCount; ++ch) {
    for (size_t f = 0; f < 4; ++f) {
      const size_t off = ArchiveRecord::ChannelField(ch, 4 * f);
      out.SetF32(off, Avg(a.F32(off), b.F32(off), c.F32(off)));
    }
  }
  for (int hi = 0; hi < kHeatInputMax; ++hi) {
    for (int k = 0; k < static_cast<int>(ArchiveRecord::kHiFloatCount); ++k) {
      out.SetHeatInputFloat(
          hi, k, Avg(a.HeatInputFloat(hi, k), b.HeatInputFloat(hi, k), c.HeatInputFloat(hi, k)));
    }
    for (int w = 0; w < 2; ++w) {
      const int sum = a.HeatInputWord(hi, w) + b.HeatInputWord(hi, w) + c.HeatInputWord(hi, w);
      out.SetHeatInputWord(hi, w, static_cast<uint16_t>(sum / 3));
    }
  }
  const size_t dp = ArchiveRecord::kDpOffset;
  out.SetF32(dp, Avg(a.F32(dp), b.F32(dp), c.F32(dp)));
}

void AverageCurrent(CurrentValues& out, const CurrentValues& a, const CurrentValues& b,
                    const CurrentValues& c) {
  for (int arr = 0; arr < CurrentValues::kArrayCount; ++arr) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
      out.SetValue(arr, ch, Avg(a.Value(arr, ch), b.Value(arr, ch), c.Value(arr, ch)));
    }
  }
  for (size_t g = 0; g < CurrentValues::kHeatGroupOffset.size(); ++g) {
    for (int hi = 0; hi < kHeatInputMax; ++hi) {
      const int gi = static_cast<int>(g);
      out.SetHeatValue(gi, hi, Avg(a.HeatValue(gi, hi), b.HeatValue(gi, hi), c.HeatValue(gi, hi)));
    }
  }
  // This word is carried over whole and not averaged; the third argument supplies it, so the order
  // of the passes matters to the caller.
  out.SetU32(CurrentValues::kWord192Offset, c.U32(CurrentValues::kWord192Offset));
}

// The results file's reports during a run go the way the device's own do:
// log lines through its log (the log file and the monitor as they are set),
// message boxes through its questions (none when silent; Stop withdraws them).
class DeviceReports final : public QuietUserInterface {
 public:
  explicit DeviceReports(ILinkOwner& device) : device_(device) {}
  void OnLog(const std::string& line) override {
    // The device adds the line end itself.
    device_.Log(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0
                    ? line.substr(0, line.size() - 2)
                    : line);
  }
  int Ask(const Question& q) override { return device_.Message(q.text, q.caption, q.style); }

 private:
  ILinkOwner& device_;
};

}  // namespace

// --- time arithmetic ----------------------------------------------------------

SystemTime SubtractSeconds(const SystemTime& t, int seconds) {
  // Milliseconds are left as they were. `seconds` must not be negative, because only borrows are
  // handled and no carries.
  SystemTime r = t;
  // Seconds and minutes need at most one borrow each, since less than 60 is taken from either.
  // Example: 01.03.2024 00:00:00 minus 25 gives s = -25, which becomes 35, then m = -1, which
  // becomes 59, then h = -1.
  int s = r.second - seconds % 60;
  int m = r.minute - (seconds / 60) % 60;
  int h = r.hour - seconds / 3600;
  if (s < 0) {
    s += 60;
    --m;
  }
  if (m < 0) {
    m += 60;
    --h;
  }
  int day = r.day, month = r.month, year = r.year;
  // Continuing the example, h = -1 becomes 23 and day 1 drops to 0, so the month goes back to
  // February and the day becomes its last one: 29.02.2024 23:59:35. January wraps to December of
  // the year before.
  while (h < 0) {
    h += 24;
    if (--day < 1) {
      if (--month < 1) {
        month = 12;
        --year;
      }
      day = DaysOfMonth(year, month);
    }
  }
  r.second = static_cast<uint16_t>(s);
  r.minute = static_cast<uint16_t>(m);
  r.hour = static_cast<uint16_t>(h);
  r.day = static_cast<uint16_t>(day);
  r.month = static_cast<uint16_t>(month);
  r.year = static_cast<uint16_t>(year);
  // The weekday is computed anew because the date may have moved.
  r.dayOfWeek = static_cast<uint16_t>(DayOfWeek(year, month, day));
  return r;
}

// Both times come from the same full hour. At 14:37:12 the hour is 14:00:00, so the command time
// is 13:59:35 and the archive time is 13:00:00, the record that closes when the calculator's clock
// reaches 14:00.
PointTimes ComputePointTimes(const SystemTime& now) {
  SystemTime hour = now;
  hour.minute = 0;
  hour.second = 0;
  hour.milliseconds = 0;
  return {SubtractSeconds(hour, 25), SubtractSeconds(hour, 3600)};
}

ResultsRecord AverageOfPasses(const ResultsRecord& a, const ResultsRecord& b,
                              const ResultsRecord& c) {
  // Starting from a copy of the first pass keeps its identification, dates and settings; the loop
  // then overwrites the measured values of both points.
  ResultsRecord r = a;
  for (int p = 1; p <= 2; ++p) {
    AverageArchive(r.Archive(p), a.Archive(p), b.Archive(p), c.Archive(p));
    AverageCurrent(r.Current(p), a.Current(p), b.Current(p), c.Current(p));
  }
  return r;
}

// --- the run ------------------------------------------------------------------

VerificationRun::VerificationRun(const VerificationSettings& settings, IUserInterface& ui)
    : settings_(settings), ui_(ui) {}

// Empty until a run reaches a verdict, so an aborted run is not mistaken for a failed calculator.
std::string VerificationRun::VerdictText() const {
  if (!hasVerdict_) return {};
  return passed_ ? kVerdictPassed : kVerdictFailed;
}

// Common exit of the early returns. It closes no link, so the paths after identification
// disconnect before they come here.
int VerificationRun::End(CHeatMeter& dev) {
  img_.Clear();
  return 0;
}

void VerificationRun::PostStep(CHeatMeter& dev, int code) { dev.Log(gStepLogLine(code)); }

void VerificationRun::EndOfVerification(CHeatMeter& dev) {
  PostStep(dev, step::kEnd);
  // Also after "Стоп" the calculator has to leave its verification mode: the
  // command is not cut off by the stop, which stays for the steps after it.
  const CDevice::StopUnseen cleanUp(dev);
  dev.WriteServiceCmd(img_, kCmdEndOfVerification, Clock().LocalNow());
}

void VerificationRun::CloseLinks(CHeatMeter& dev) {
  // Relies on stand_, which Run sets before anything can lead here.
  CPln5& stand = *stand_;
  stand.m_TransmitChanel.Disconnect();
  dev.Disconnect();
}

void VerificationRun::StepCheck(int tableIndex, const ResultsRecord& record) {
  if (tableIndex < kMainTablePoint1 || tableIndex > kPressureTablePoint2) return;
  const Verdict judged = JudgeRecords(record);
  const std::vector<OutOfRangeEntry>& list = judged.outOfRange[static_cast<size_t>(tableIndex)];
  if (!list.empty()) ui_.OnOutOfRange(list);
}

void VerificationRun::ShowWait(CHeatMeter& dev, const std::string& text) {
  dev.Log(text);
  // The log line is written in any case; status and operation texts go out only while the status
  // flag is set.
  if (dev.m_StatusFlag) {
    dev.SendStatus(text + "...");
    dev.SendOperation("Ожидание");
  }
}

int VerificationRun::Run(CHeatMeter& dev, CPln5& stand) {
  stand_ = &stand;
  hasVerdict_ = false;
  passed_ = false;
  stored_ = false;
  passes_ = 0;

  // A fresh image and record.
  img_.Clear();
  record_ = ResultsRecord{};
  const SystemTime now = (settings_.recordClock ? *settings_.recordClock : Clock()).LocalNow();
  record_.date = now;
  record_.printDate = now;
  record_.verifier = cp1251::TruncateChars(settings_.verifier, ResultsRecord::kStoredVerifierChars);
  record_.mode = settings_.mode;
  record_.extTemperature = settings_.extTemperature;
  record_.extPressure = settings_.extPressure;
  record_.extHumidity = settings_.extHumidity;
  if (settings_.manufacturer == 1) {
    record_.manufacturer = "VUD";
    record_.stateRegister = "40312-11";
  } else {
    record_.manufacturer = "KELVORAN";
    record_.stateRegister = "61127-17";
  }
  record_.periodical = 0;
  ui_.OnOutOfRange({});

  // Link settings of a run.
  CTransmitChanel& ch = dev.m_TransmitChanel;
  ch.m_Attempts = 5;
  ch.m_AnswerTimeout = 2;
  ch.m_LinkKind = link::kUsbHid;
  ch.m_Protocol = framing::kRtu;
  ch.m_ByteSize = 8;
  ch.m_Parity = 0;
  ch.m_StopBits = 0;
  ch.m_BaudRate = 9600;
  stand.SetupLink(settings_.standPort);
  // The stand announces its steps through this run only while it lasts.
  struct StepHookGuard {
    CPln5& stand;
    ~StepHookGuard() { stand.SetStepHook({}); }
  } hookGuard{stand};
  stand.SetStepHook([this, &dev](int code) { PostStep(dev, code); });
  dev.m_CheckKalibrEnable = settings_.checkKalibrEnable;

  // The results file must be able to take the record before any device is
  // touched (a passed calculator gets its calibration locked).
  DeviceReports reporter(dev);
  if (!ResultsFile::CheckBeforeRun(settings_.resultsPath.string(), settings_.resultsOpenedAtStartup,
                                   &reporter)) {
    return End(dev);
  }

  // Find, connect and identify the calculator.
  CUsbHidDevice& usb = ch.UsbDevice();
  if (usb.FindDevices(kCalculatorVendorId, kCalculatorProductId, kCalculatorManufacturer,
                      kCalculatorProduct) <= 0) {
    std::string text = "Не найдено ни одного прибора, подключенного по интерфейсу USB!";
    // This station's calculator, found where another station's belongs.
    if (usb.ForeignClaim() >= 0) {
      const HidDeviceChoice& choice = usb.Choice();
      const HidDeviceChoice::Claim& other = choice.others[static_cast<size_t>(usb.ForeignClaim())];
      const HidDeviceInfo& d = usb.ForeignDevice();
      const std::string where = d.port.empty() ? d.path : d.port;
      text = HidClaimNamesPath(other, d)
                 ? ForeignPortText(where, other.owner, choice.own.owner)
                 : ForeignSerialText(d.serial, where, other.owner, choice.own.owner);
    }
    dev.Log(text);
    dev.Message(text, kCaptionInformation, mb::kInformation);
    return End(dev);
  }
  if (!dev.ConnectAndIdentify(img_)) return End(dev);

  record_.TakeDevice(img_);
  if (!dev.CheckFirmwareVersion(img_, settings_.acceptedFirmware)) {
    // Nothing more will be said to this device: do not keep it open.
    dev.Disconnect();
    return End(dev);
  }

  // The stand.
  if (!stand.Search()) {
    stand.m_TransmitChanel.Disconnect();
    dev.Disconnect();
    return End(dev);
  }

  const VersionBlock& v = img_.identification;
  const std::string model = ModelText(v.ModelCode(), v.PlatformWord(), true);
  const std::string serial = FormatSerialNumber(v.SerialNumber());

  // The other device type, and the operator's go-ahead.
  bool refused = false;
  if (v.U8(24) & 0x02) {
    const std::string text = gFormat(
        "Подключен вычислитель %s-%s %s серийный номер %s. Для поверки вычислителя используйте "
        "программу \"ДРК-4Н Поверка\"!",
        "ДРК-4Н", model.c_str(), img_.deviceText.c_str(), serial.c_str());
    dev.Message(text, kCaptionConfirm, mb::kInformation);
    refused = true;
  } else {
    const std::string question = gFormat(
        "Подключен вычислитель %s-%s %s КСПО %.4X серийный номер %s. Начать выполнение поверки?",
        FamilyDesignation(v.DeviceType()).c_str(), model.c_str(), img_.deviceText.c_str(),
        v.SoftwareChecksum(), serial.c_str());
    dev.Log(question);
    refused = dev.Message(question, kCaptionConfirm, mb::kQuestion) != mb::kIdYes;
  }
  if (refused) {
    dev.Log("...Отказ от поверки...");
    CloseLinks(dev);
    return End(dev);
  }

  dev.Log(gFormat("...Начало поверки (%s)...\r\n", StampText(Clock().LocalNow()).c_str()) +
          kAsterisks);

  base_ = record_;
  PassResult result;
  if (!RunPasses(dev, result)) return End(dev);
  record_ = result.record;
  hasVerdict_ = true;
  passed_ = result.flag == 1;

  // A verdict always leaves its report file.
  ui_.OnRunRecord(record_);
  gWriteTxtFile(settings_.reportPath, result.text);

  // A device that passed keeps no open calibration.
  if (passed_ && !LockCalibration(dev)) {
    const std::string text = "Запрет калибровок не был выполнен! Повторите попытку поверки!";
    dev.Log(text);
    dev.Message(text, kCaptionInformation, mb::kExclamation);
    CloseLinks(dev);
    return End(dev);
  }

  // The results file, then the production database.
  stored_ = ResultsStore::SaveVerificationResult(settings_.resultsPath.string(), record_, &reporter,
                                                 true);
  if (settings_.productionDbEnabled && settings_.productionDb) StoreProduction(dev);

  dev.Log(gFormat("...Окончание поверки (%s)...\r\n", StampText(Clock().LocalNow()).c_str()) +
          kAsterisks);
  if (!stored_) {
    gWriteTxtFile(settings_.reportPath, NoticePage("Не удалось выполнить сохранение в БД Access!"));
  }
  ui_.OnReportReady(settings_.reportPath);
  CloseLinks(dev);
  return 1;
}

void VerificationRun::AnnouncePass(CHeatMeter& dev, int pass, const std::string& why) {
  constexpr int kMaxPasses = 3;
  dev.Log(gFormat("Проход %d из %d", pass, kMaxPasses) + (why.empty() ? "" : ": " + why));
  // The rows of a pass stay until the next pass (or run) begins: after the
  // run the operator still sees what failed.
  if (pass > 1) ui_.OnOutOfRange({});
  ui_.OnPassStarted(pass, kMaxPasses, why);
}

// A pass on the first try or a fail on the second decides at once. Fail then pass asks for a
// third: if that fails, it decides alone; if it passes, the average of all three is judged. So
// fail-fail ends after two passes, and fail-pass-pass is settled by the mean.
bool VerificationRun::RunPasses(CHeatMeter& dev, PassResult& result) {
  PassResult p1, p2, p3;
  AnnouncePass(dev, 1, {});
  if (!RunPass(dev, p1)) return false;
  if (p1.flag == 1) {
    result = p1;
    return true;
  }
  AnnouncePass(dev, 2, "первый проход - НЕ ГОДЕН, измерения повторяются");
  if (!RunPass(dev, p2)) return false;
  if (p2.flag == 0) {
    result = p2;
    return true;
  }
  AnnouncePass(dev, 3,
               "первый проход - НЕ ГОДЕН, второй - ГОДЕН; при годном третьем решает среднее "
               "трёх проходов");
  if (!RunPass(dev, p3)) return false;
  if (p3.flag == 0) {
    result = p3;
    return true;
  }
  // The average is judged afresh and can still fail, because the values of the failed first pass
  // count for a third.
  result.record = AverageOfPasses(p1.record, p2.record, p3.record);
  Judge(result);
  return true;
}

bool VerificationRun::RunPass(CHeatMeter& dev, PassResult& pass) {
  CPln5& stand = *stand_;
  ++passes_;
  pass.record = base_;
  ResultsRecord& rec = pass.record;
  const int model = img_.ModelCode();

  auto close = [&] {
    CloseLinks(dev);
    return false;
  };
  auto abort = [&] {
    EndOfVerification(dev);
    CloseLinks(dev);
    return false;
  };
  // Setting the stand for point 2 finds the calculator in the mode of point 1:
  // a failure there has to end that mode too.
  auto standFailed = [&](int p) { return p == 1 ? close() : abort(); };

  for (int p = 1; p <= 2; ++p) {
    ui_.OnPointStarted(p);
    PostStep(dev, step::kBegin);
    if (p == 1) {
      ShowWait(dev, gFormat("Ожидание %.1f сек.", kConnectWait * 0.001));
      if (!dev.Wait(kConnectWait, kWaitStep, true)) return abort();
      if (const char* prompt = ConnectPrompt(model)) {
        dev.Message(prompt, kCaptionInformation, mb::kInformation);
      }
    }
    dev.Log(gFormat(">>> Операция %d", p));
    if (!stand.SetR(p == 1 ? kPoint1Ohm : kPoint2Ohm)) return standFailed(p);
    if (!stand.SetN(0, kPulseCount, kPulseLengthMs, kPulsePeriodMs)) return standFailed(p);
    if (img_.HardwareVersion() > kHwPrepare && img_.IsCompactPlatform() &&
        (img_.Firmware() != kFwNoPrepareWhenLocked || dev.IsCalibrationUnlocked())) {
      if (!dev.WriteServiceCmd(img_, kCmdPrepare)) return standFailed(p);
    }
    ShowWait(dev, gFormat("Ожидание %.1f сек.", kSettleWait * 0.001));
    if (!dev.Wait(kSettleWait, kWaitStep, true)) return abort();

    const PointTimes times = ComputePointTimes(Clock().LocalNow());
    if (!dev.WriteServiceCmd(img_, p == 1 ? kCmdPoint1 : kCmdPoint2, times.command)) {
      return abort();
    }
    ShowWait(dev, gFormat("Ожидание %.1f сек. для установки значений", kSettleWait * 0.001));
    if (!dev.Wait(kSettleWait, kWaitStep, true)) return abort();
    if (!stand.StartPulses()) return abort();
    ShowWait(dev, gFormat("Ожидание %.1f сек.", kArchiveWait * 0.001));
    if (!dev.Wait(kArchiveWait, kWaitStep, true)) return abort();

    const SystemTime& a = times.archive;
    const RequestBlock request =
        RequestBlock::Archive(RequestBlock::kHourly, a.year, a.month, a.day, a.hour, 0, 0);
    if (!dev.ReadArchValues(img_, request)) return abort();
    rec.Archive(p) = img_.FullArchive();
    StepCheck(p - 1, rec);
  }

  if (HasPressureInputs(model)) {
    dev.Message(
        "Отключите соединители С1 и С2 от разъемов прибора и выполните подключение соединителя "
        "С3 к разъёмам Х10-Х12!",
        kCaptionInformation, mb::kInformation);
    for (int q = 1; q <= 2; ++q) {
      ui_.OnPointStarted(2 + q);
      if (!stand.SetI(q == 1 ? kCurrent1mA : kCurrent2mA)) return abort();
      ShowWait(dev, gFormat("Ожидание %.1f сек.", kSettleWait * 0.001));
      if (!dev.Wait(kSettleWait, kWaitStep, true)) return abort();
      if (!dev.ReadAllCurrentValues(img_, RequestBlock::Current())) return abort();
      rec.Current(q) = img_.FullCurrent();
      if (q == 1) StepCheck(2, rec);
    }
  }

  EndOfVerification(dev);
  if (!HasPressureInputs(model) && dev.ReadAllCurrentValues(img_, RequestBlock::Current())) {
    rec.Current(1) = img_.FullCurrent();
  }
  Judge(pass);
  // "Стоп" while the pass was closing (around the end command, or in the last
  // read, whose failure is ignored): the pass is incomplete all the same.
  if (dev.IsStopRequested()) {
    dev.Log("Выполнение прервано пользователем!");
    return close();
  }
  return true;
}

void VerificationRun::Judge(PassResult& pass) const {
  pass.flag = JudgeRecords(pass.record).passed ? 1 : 0;
  // The report text is built from this one record, so after a third pass that succeeds it shows
  // the averaged values and not the single passes.
  pass.text = BuildProtocolDocument({pass.record}, settings_.equipment, settings_.useHeader);
}

bool VerificationRun::LockCalibration(CHeatMeter& dev) {
  // Firmware from 0x0200 on can report its calibration state, so an already locked device needs no
  // command. Older firmware gets the command unconditionally. A failed read counts as not locked.
  if (img_.Firmware() >= kFwAdjustmentRead) {
    if (!dev.ReadNaladka(img_)) return false;
    if (!img_.CalibrationEnabled()) return true;
  }
  return dev.WriteServiceCmd(img_, kCmdLockCalibration) != 0;
}

void VerificationRun::StoreProduction(CHeatMeter& dev) {
  const ProductionLink::StoreOutcome out = settings_.productionDb->StoreRun(record_, stored_);
  if (out.result == ProductionDatabase::StoreResult::kStored) return;
  dev.Log(out.error);
  if (out.queued) dev.Log("Запись поставлена в очередь отправки в базу производства");
  dev.Message("Ошибка при работе с базой данных MySQL: " + out.error, kCaptionInformation,
              mb::kExclamation);
}

}  // namespace zr3
