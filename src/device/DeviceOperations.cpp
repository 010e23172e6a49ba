// The operations by which CHeatMeter reads and commands the calculator.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "app/StringFormat.h"
#include "device/CHeatMeter.h"
#include "links/Checksums.h"
#include "links/ProtocolCodes.h"

namespace zr3 {

namespace {

constexpr uint16_t kFwAdjustment = 0x0200;       // adjustment block and lock test from here
constexpr uint16_t kFwCompactChecksum = 0x0205;  // compact checksum comparison from here
// Record numbers count from 0 on the wire and from 1 in the log, so this record appears there as
// №3.
constexpr uint16_t kCalibrationFlashRecord = 2;
// Both lengths count from the start of the 256-byte flash record, so its last 16 bytes stay
// outside even the longer sum.
constexpr size_t kChecksumLong = 240;
constexpr size_t kChecksumShort = 198;
// Service commands that take longer on the calculator's side.
constexpr int kLongAnswerTimeoutSec = 10;
constexpr int kCalibrationRetries = 5;

}  // namespace

// Each text starts with a space because WriteServiceCmd appends it directly to the operation name
// in the log. A code without a case gives an empty string, so the command is still sent and is
// logged without a suffix.
std::string CHeatMeter::ServiceCommandText(int code) {
  switch (code) {
    case cmd::kVerify1: return " (поверка 1)";
    case cmd::kVerify2: return " (поверка 2)";
    case cmd::kVerify3: return " (поверка 3)";
    case cmd::kEndVerification: return " (окончание поверки)";
    case cmd::kDb1: return " (вкл. БД1)";
    case cmd::kDb2: return " (вкл. БД2)";
    case cmd::kSetTime: return " (уст. времени)";
    case cmd::kLockCalibration: return " (запрет калибровок)";
    case cmd::kEraseArchive: return " (стирание архива)";
    case cmd::kCalT1: return " (калибр t(1))";
    case cmd::kCalT2: return " (калибр t(2))";
    case cmd::kCalT3: return " (калибр t(3))";
    case cmd::kCalTSave: return " (калибр t(сохр.))";
    case cmd::kCalP1: return " (калибр P(1))";
    case cmd::kCalPSave: return " (калибр P(сохр.))";
    case cmd::kCalP2: return " (калибр P(2))";
    case cmd::kPrepare: return " (подготовка поверки)";
    case cmd::kVerify4: return " (поверка 4)";
    default: return "";
  }
}

// The log line is written in every case, while the status fields change only when m_StatusFlag is
// set. Callers run this before they test the variant, so even an operation that is then rejected
// leaves its name in the log.
void CHeatMeter::BeginOperation(const std::string& logName, const std::string& operation) {
  Log(logName);
  if (m_StatusFlag) {
    SendStatus(logName + "...");
    SendOperation(operation);
  }
}

void CHeatMeter::VariantError(const std::string& operation, bool alsoLog) {
  const std::string text = "Ошибка выполнения " + operation + "!";
  if (alsoLog) Log(text);
  Message(text, "Ошибка", mb::kError);
}

// Fills the region in place inside the device map, so callers find the answer at its usual offset.
// Variant 1 of the protocol uses the combined request with an empty write part, and the other
// variants use a plain register read.
bool CHeatMeter::ReadRegion(DeviceImage& img, uint32_t offset, uint32_t length, int attempts,
                            int timeoutSec) {
  auto dest = img.Bytes(offset, length);
  // A span of another length means the region does not fit the map; the call then fails before
  // anything is sent.
  if (dest.size() != length) return false;
  if (m_ProtocolEngine.m_Variant == 1) {
    return m_ProtocolEngine.CombinedRequest(nullptr, 0, 0, offset, length, dest.data(), attempts,
                                            timeoutSec);
  }
  return m_ProtocolEngine.ReadRegisters(offset, length, dest.data(), attempts, timeoutSec);
}

bool CHeatMeter::WriteRegion(DeviceImage& img, uint32_t offset, uint32_t length, int attempts,
                             int timeoutSec) {
  // The engine takes words from the register-aligned start (offset & ~1), which
  // lies inside the map whenever the region does.
  if (img.Bytes(offset, length).size() != length) return false;
  if (m_ProtocolEngine.m_Variant == 1) {
    return m_ProtocolEngine.CombinedRequest(img.map.data(), offset, length, 0, 0, nullptr, attempts,
                                            timeoutSec);
  }
  return m_ProtocolEngine.WriteRegisters(img.map.data(), offset, length, attempts, timeoutSec);
}

bool CHeatMeter::WriteThenRead(DeviceImage& img, const MapRegion& write, uint32_t readOffset,
                               uint32_t readLength) {
  auto dest = img.Bytes(readOffset, readLength);
  if (dest.size() != readLength) return false;
  if (m_ProtocolEngine.m_Variant == 1) {
    return m_ProtocolEngine.CombinedRequest(img.map.data(), write.offset, write.length, readOffset,
                                            readLength, dest.data(), Attempts(), AnswerTimeout());
  }
  if (!m_ProtocolEngine.WriteRegisters(img.map.data(), write.offset, write.length, Attempts(),
                                       AnswerTimeout())) {
    return false;
  }
  return m_ProtocolEngine.ReadRegisters(readOffset, readLength, dest.data(), Attempts(),
                                        AnswerTimeout());
}

int CHeatMeter::ReadVersionInfo(DeviceImage& img) {
  BeginOperation("Чтение версии", "Чтение версии");
  if (!VariantSupported()) {
    VariantError("ReadVersionInfo");
    return 0;
  }
  img.ClearBytes(kVersionRegion.offset, kVersionRegion.length);
  if (!ReadRegion(img, kVersionRegion.offset, kVersionRegion.length, Attempts(), AnswerTimeout())) {
    img.SetDeviceText("");
    return 0;
  }
  img.TakeIdentification();
  const VersionBlock v = img.MapVersion();
  if (v.DeviceType() != kZr3DeviceType) {
    const std::string text = "Подключенное устройство не является прибором заданного типа!";
    Log(text);
    Message(text, "Информация", mb::kExclamation);
    return 0;
  }
  const uint16_t hw = v.HardwareVersion();
  const uint16_t sw = v.SoftwareVersion();
  img.SetDeviceText(gFormat("АВ %d.%d ПВ %d.%d", hw >> 8, hw & 0xFF, sw >> 8, sw & 0xFF));
  return 1;
}

// Builds the 8-byte command in the map and writes it to the service-command region. A result of 1
// means that the write exchange succeeded; nothing is read back to confirm what the calculator did
// with the command.
int CHeatMeter::WriteServiceCmd(DeviceImage& img, int code, const std::array<uint8_t, 6>& args) {
  int retries = Attempts();
  int timeout = AnswerTimeout();
  // Codes -101 to -91 get both their own retry count and the 10-second timeout. Codes 3 to 6 get
  // only the longer timeout and keep the configured number of attempts.
  if (code >= -101 && code <= -91) {
    retries = kCalibrationRetries;
    timeout = kLongAnswerTimeoutSec;
  } else if (code >= 3 && code <= 6) {
    timeout = kLongAnswerTimeoutSec;
  }
  BeginOperation("Запись служебной команды" + ServiceCommandText(code), "Служебная команда");
  if (!VariantSupported()) {
    VariantError("WriteServiceCmd");
    return 0;
  }
  // The code travels as a 16-bit two's complement word, so -91 is sent as 0xFFA5. The six
  // arguments follow in bytes 2 to 7.
  ServiceCommand cmd = ServiceCommand::Make(static_cast<int16_t>(code));
  for (size_t i = 0; i < args.size(); ++i) cmd.SetU8(ServiceCommand::kArgumentOffset + i, args[i]);
  img.SetCommand(cmd);
  return WriteRegion(img, kServiceCommandRegion.offset, kServiceCommandRegion.length, retries,
                     timeout)
             ? 1
             : 0;
}

int CHeatMeter::WriteServiceCmd(DeviceImage& img, int code, const SystemTime& at) {
  const std::array<uint8_t, 6> args{
      static_cast<uint8_t>(at.day),         static_cast<uint8_t>(at.month),
      static_cast<uint8_t>(at.year - 2000), static_cast<uint8_t>(at.hour),
      static_cast<uint8_t>(at.minute),      static_cast<uint8_t>(at.second)};
  return WriteServiceCmd(img, code, args);
}

int CHeatMeter::ReadTuneInfo(DeviceImage& img) {
  BeginOperation("Чтение инф. о настройках", "Чтение инф. о настройках");
  if (!VariantSupported()) {
    VariantError("ReadTuneInfo");
    return 0;
  }
  img.ClearBytes(kTuneRegion.offset, kTuneRegion.length);
  return ReadRegion(img, kTuneRegion.offset, kTuneRegion.length, Attempts(), AnswerTimeout()) ? 1
                                                                                              : 0;
}

int CHeatMeter::ReadNaladka(DeviceImage& img) {
  BeginOperation("Чтение наладочной информации", "Чтение наладочной информации");
  if (!VariantSupported()) {
    VariantError("ReadNaladka");
    return 0;
  }
  const RecordForms& forms = AdjustmentBlock::kForms;
  img.ClearBytes(forms.compact.offset, forms.compact.length);
  img.ClearBytes(forms.full.offset, forms.full.length);
  const bool compact = img.IsCompactPlatform();
  const MapRegion& r = compact ? forms.compact : forms.full;
  if (!ReadRegion(img, r.offset, r.length, Attempts(), AnswerTimeout())) return 0;
  if (compact) img.ConvertToFull<AdjustmentBlock>();
  return 1;
}

int CHeatMeter::ReadCalibr(DeviceImage& img) {
  BeginOperation("Чтение калибровочных коэффициентов", "Чтение калибровочных коэффициентов");
  if (!VariantSupported()) {
    VariantError("ReadCalibr");
    return 0;
  }
  img.ClearBytes(kCalibrationRegion.offset, kCalibrationRegion.length);
  if (m_ProtocolEngine.m_Variant == 1) {
    return WriteThenRead(img, kRequestRegion, kCalibrationRegion.offset, kCalibrationRegion.length)
               ? 1
               : 0;
  }
  return ReadRegion(img, kCalibrationRegion.offset, kCalibrationRegion.length, Attempts(),
                    AnswerTimeout())
             ? 1
             : 0;
}

int CHeatMeter::ReadArchValues(DeviceImage& img, const RequestBlock& request) {
  const uint16_t type = request.Type();
  const uint16_t fw = img.Firmware();
  const bool compact = img.IsCompactPlatform();
  const bool totals = type == RequestBlock::kTotals;
  const char* name = "Чтение неизвестного типа архива";
  switch (type) {
    case RequestBlock::kHourly: name = "Чтение часового архива"; break;
    case RequestBlock::kDaily: name = "Чтение суточного архива"; break;
    case RequestBlock::kMonthly: name = "Чтение месячного архива"; break;
    case RequestBlock::kTotals: name = "Чтение итогового архива"; break;
    default: break;
  }
  const std::string shown =
      gFormat("%s %.2d.%.2d.%.2d %.2d:%.2d:%.2d", (std::string(name) + " за").c_str(),
              request.Day(), request.Month(), request.Year(), request.Hour(), request.Minute(),
              request.Second());
  BeginOperation(shown, shown);
  if (!VariantSupported()) {
    VariantError("ReadArchValues");
    return 0;
  }
  img.SetRequest(request);
  const RecordForms& forms = totals ? TotalsArchiveRecord::kForms : ArchiveRecord::kForms;
  if (type <= RequestBlock::kTotals) {
    img.ClearBytes(forms.compact.offset, kCompactReadClearSize);
    img.ClearBytes(forms.full.offset, kFullReadClearSize);
  }
  const uint32_t offset = compact ? forms.compact.offset : forms.full.offset;
  const size_t length = compact ? forms.CompactLength(fw) : forms.FullLength(fw);
  if (!WriteThenRead(img, kRequestRegion, offset, static_cast<uint32_t>(length))) return 0;
  if (compact) {
    if (totals) {
      img.ConvertToFull<TotalsArchiveRecord>();
    } else {
      img.ConvertToFull<ArchiveRecord>();
    }
  }
  return 1;
}

// This overload takes a flash record number instead of a date. The answer has the same 256-byte
// size on every platform, so there is no length choice and no conversion.
int CHeatMeter::ReadArchValues(DeviceImage& img, uint16_t flashRecord) {
  const std::string shown =
      gFormat("Чтение записи flash памяти №%d", static_cast<int>(flashRecord) + 1);
  BeginOperation(shown, shown);
  if (!VariantSupported()) {
    VariantError("ReadArchValues");
    return 0;
  }
  img.ClearBytes(kFlashRecordRegion.offset, kFlashRecordRegion.length);
  img.SetRequest(RequestBlock::FlashRecord(flashRecord));
  return WriteThenRead(img, kRequestRegion, kFlashRecordRegion.offset, kFlashRecordRegion.length)
             ? 1
             : 0;
}

int CHeatMeter::ReadAllCurrentValues(DeviceImage& img, const RequestBlock& request) {
  const bool current = request.Type() == RequestBlock::kCurrentValues;
  const uint16_t fw = img.Firmware();
  const bool compact = img.IsCompactPlatform();
  const std::string name = current ? "Чтение текущих" : "Чтение итоговых текущих";
  BeginOperation(name, name);
  if (!VariantSupported()) {
    VariantError("ReadAllCurrentValues", true);
    return 0;
  }
  const RecordForms& forms = current ? CurrentValues::kForms : CurrentTotals::kForms;
  img.ClearBytes(forms.compact.offset, kCompactReadClearSize);
  img.ClearBytes(forms.full.offset, kFullReadClearSize);
  const size_t length = compact ? forms.CompactLength(fw) : forms.FullLength(fw);
  const uint32_t offset = compact ? forms.compact.offset : forms.full.offset;
  if (!ReadRegion(img, offset, static_cast<uint32_t>(length), Attempts(), AnswerTimeout())) {
    return 0;
  }
  if (compact) {
    if (current) {
      img.ConvertToFull<CurrentValues>();
    } else {
      img.ConvertToFull<CurrentTotals>();
    }
  }
  return 1;
}

// Returns 0 so that a caller can show the reason, close the link and report failure in a single
// return statement.
int CHeatMeter::Refuse(const std::string& text) {
  Message(text, "Информация", mb::kInformation);
  Disconnect();
  return 0;
}

// Opens the link, identifies the device, checks the calibration checksum and then the calibration
// lock. m_Connected becomes 1 only after the last check that applies, so each earlier return
// leaves it at 0.
int CHeatMeter::ConnectAndIdentify(DeviceImage& img) {
  const std::string attempt = "Попытка соединения с вычислителем...";
  Log(attempt);
  if (m_StatusFlag) {
    SendStatus(attempt);
    SendOperation("Соединение с вычислителем");
  }
  img.Clear();
  m_Connected = 0;

  // A modem whose line is still up is reused; every other link is reopened.
  const bool keepModem = m_TransmitChanel.m_LinkKind == link::kModem &&
                         m_TransmitChanel.m_ModemConnected && !m_Connected;
  if (!keepModem) {
    m_TransmitChanel.Disconnect();
    if (!m_TransmitChanel.Connect()) return 0;
  }

  img.SetDeviceText("");
  if (!ReadVersionInfo(img)) {
    if (m_InfoFlag) SendDeviceInfo("");
    Disconnect();
    return 0;
  }
  if (m_InfoFlag) SendDeviceInfo("Информация о приборе: " + img.deviceText);

  const uint16_t fw = img.Firmware();
  const std::string mismatch =
      "Не совпадает прочитанная и подсчитанная контрольные суммы калибровок!";
  if (img.IsCompactPlatform()) {
    // A failed read of the calibration data or of the tune block does not end the connection; it
    // only skips the comparison. Only a checksum that was read and differs leads to refusal.
    if (ReadArchValues(img, kCalibrationFlashRecord)) {
      const auto flash = img.FlashRecord();
      std::copy(flash.begin(), flash.end(), img.calibration.begin());
      if (fw >= kFwCompactChecksum && ReadTuneInfo(img)) {
        const uint16_t stored = img.Tune().StoredChecksum();
        // Older calibrations were summed over 198 bytes; both forms are accepted.
        img.checksum = Crc16Modbus(img.calibration.data(), kChecksumLong);
        img.checksumLength = kChecksumLong;
        // img.checksum and img.checksumLength are updated together, so after a match they show
        // which form fitted: 240 bytes if the first sum agreed, otherwise 198.
        if (img.checksum != stored) {
          img.checksum = Crc16Modbus(img.calibration.data(), kChecksumShort);
          img.checksumLength = kChecksumShort;
          if (img.checksum != stored) return Refuse(mismatch);
        }
      }
    }
  } else {
    if (ReadCalibr(img)) {
      const auto block = img.CalibrationBlock();
      std::copy(block.begin(), block.end(), img.calibrationFull.begin());
      // The full layout has one accepted form, summed over the whole copied block, so there is no
      // second attempt with a shorter length.
      img.checksum = Crc16Modbus(img.calibrationFull.data(), img.calibrationFull.size());
      img.checksumLength = static_cast<uint32_t>(img.calibrationFull.size());
      if (ReadTuneInfo(img) && img.checksum != img.Tune().StoredChecksum()) {
        return Refuse(mismatch);
      }
    }
  }

  m_CalibrUnlocked = 0;
  // Firmware below 0x0200 is accepted without reading the adjustment block. m_CalibrUnlocked stays
  // 0 there, so the lock requirement below cannot refuse such a device.
  if (fw < kFwAdjustment) {
    m_Connected = 1;
    return 1;
  }
  // Unlike the calibration reads above, a failure here ends the connection, because the lock state
  // would remain unknown.
  if (!ReadNaladka(img)) {
    if (m_InfoFlag) SendDeviceInfo("");
    Disconnect();
    return 0;
  }
  if (img.CalibrationEnabled()) m_CalibrUnlocked = 1;
  // An unlocked calibration is a reason to refuse only when m_CheckKalibrEnable is set; otherwise
  // the state is just recorded in m_CalibrUnlocked.
  if (m_CheckKalibrEnable && m_CalibrUnlocked) {
    return Refuse("Перед выполнением поверки необходимо сделать запрет калибровок!");
  }
  m_Connected = 1;
  return 1;
}

// Each entry packs the hardware version into the high 16 bits and the firmware into the low 16, so
// 0x01020205 accepts firmware 0x0205 on hardware 0x0102. Both halves must match within the same
// entry. An empty list means no restriction.
bool CHeatMeter::IsFirmwareAccepted(const std::vector<uint32_t>& accepted, uint16_t firmware,
                                    uint16_t hardware) {
  if (accepted.empty()) return true;
  return std::any_of(accepted.begin(), accepted.end(), [&](uint32_t e) {
    return (e & 0xFFFFu) == firmware && (e >> 16) == hardware;
  });
}

int CHeatMeter::CheckFirmwareVersion(const DeviceImage& img,
                                     const std::vector<uint32_t>& accepted) {
  const uint16_t fw = img.Firmware();
  const uint16_t hw = img.HardwareVersion();
  if (IsFirmwareAccepted(accepted, fw, hw)) return 1;
  const std::string text =
      gFormat("Недопустимая версия встроенного ПО прибора (ПВ %d.%.2d, АВ %d.%.2d)!", fw >> 8,
              fw & 0xFF, hw >> 8, hw & 0xFF);
  Log(text);
  Message(text, "Подтверждение выполнения", mb::kInformation);
  return 0;
}

}  // namespace zr3
