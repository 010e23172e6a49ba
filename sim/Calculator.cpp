#include "sim/Calculator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "app/Clock.h"
#include "links/Checksums.h"
#include "sim/Physics.h"
#include "sim/StandState.h"

namespace zr3::sim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Reference temperatures of the stand's two points (channel 3), for the
// drift that is out of tolerance at the first point only.
constexpr double kPoint1RefC = 65.638;
constexpr double kPoint2RefC = 105.441;
// Hourly records kept, and the longest gap the clock catches up record by
// record (a longer jump starts afresh).
constexpr size_t kMaxHourRecords = 24 * 62;
constexpr int64_t kMaxCatchUpHours = 24 * 62;
// Flash record that holds the calibration image on the compact platform.
constexpr uint16_t kCalibrationFlashRecord = 2;
// Adjustment flags besides the calibration-enabled bit (kept set to show that
// only bit 1 matters to the host).
constexpr uint32_t kOtherAdjustmentFlags = 0x1;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// Sums all that is in the frame so far and adds the result low byte first, the order HandleFrame
// expects: 0x1234 travels as 34 12. It has to come last, since bytes added later would not be
// covered.
void AppendCrc(std::vector<uint8_t>& f) {
  const uint16_t crc = Crc16Modbus(f.data(), f.size());
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
}

bool Bit(uint8_t mask, int bit) { return bit >= 0 && bit < 8 && ((mask >> bit) & 1) != 0; }

// Rounds towards minus infinity where C++ division rounds towards zero: -1 by 3600 gives -1, not
// 0. Hour and day starts thus stay correct for times before the epoch.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool ValidDate(int year, int month, int day, int hour, int minute, int second) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) && hour >= 0 &&
         hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

// Record header: day, month, year - 2000, hour of the record's start.
void PutHeader(uint8_t* p, int64_t sec) {
  const SystemTime t = SystemTime::FromEpochSeconds(sec);
  p[0] = static_cast<uint8_t>(t.day);
  p[1] = static_cast<uint8_t>(t.month);
  p[2] = static_cast<uint8_t>(t.year >= 2000 ? t.year - 2000 : 0);
  p[3] = static_cast<uint8_t>(t.hour);
}

float F(double v) { return static_cast<float>(v); }

// The 198-byte checksum case needs the 198-byte sum and the primary one (240
// bytes compact, the whole block full) to differ; a byte past 198 decides.
void SeparateSums(std::vector<uint8_t>& cal, bool compact) {
  // One step of the last byte is enough: it lies beyond the first 198 bytes, so it changes the
  // primary sum and leaves the other as it was.
  const size_t primary = compact ? 240 : kCalibrationFullSize;
  while (Crc16Modbus(cal.data(), 198) == Crc16Modbus(cal.data(), primary)) ++cal[primary - 1];
}

}  // namespace

// "240" and "294" are further spellings of "match"; the length summed follows from the platform,
// not from this text. An unknown text returns false and leaves *out alone; with a null out the
// text is just tested.
bool ParseChecksumCase(std::string_view text, ChecksumCase* out) {
  ChecksumCase c;
  if (text == "match" || text == "240" || text == "294") {
    c = ChecksumCase::kMatch;
  } else if (text == "198") {
    c = ChecksumCase::kMatch198;
  } else if (text == "none") {
    c = ChecksumCase::kMismatch;
  } else {
    return false;
  }
  if (out) *out = c;
  return true;
}

const char* ChecksumCaseName(ChecksumCase c) {
  switch (c) {
    case ChecksumCase::kMatch: return "match";
    case ChecksumCase::kMatch198: return "198";
    case ChecksumCase::kMismatch: return "none";
  }
  return "?";
}

// Stops at the first fault and puts its text into why, which may be null. The constructor does not
// call this: it clamps the model and replaces an unknown scenario by kSound.
bool CalculatorOptions::Validate(std::string* why) const {
  auto fail = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (model < 0 || model > 5) return fail("model code must be 0..5");
  if (IsCompactPlatformWord(platformWord) && model > 4)
    return fail("the compact platform (platform word below 0x0500) has models 0..4");
  if (!FindScenario(scenario, nullptr)) return fail("unknown scenario: " + scenario);
  return true;
}

Calculator::Calculator(const CalculatorOptions& options, StandState* stand)
    : options_(options), stand_(stand) {
  if (!FindScenario(options_.scenario, &scenario_)) scenario_ = Scenario::kSound;
  compact_ = IsCompactPlatformWord(options_.platformWord);
  desc_.Set(static_cast<uint8_t>(std::clamp(options_.model, 0, 255)), options_.platformWord);
  map_.assign(kDeviceMapSize, 0);
  adjustmentFlags_ = kOtherAdjustmentFlags;
  if (!options_.calibrationLocked) adjustmentFlags_ |= AdjustmentBlock::kCalibrationEnabledFlag;
  BuildCalibration();
  // Set before SetDeviceClock, which accumulates from lastTick_ up to now; otherwise time before
  // the construction could be booked as operation.
  lastTick_ = Clock().TickMs();
  SetDeviceClock(Clock().LocalNow());
}

// ---------------------------------------------------------------------------
// Frames.

bool Calculator::HandleFrame(const uint8_t* frame, size_t n, std::vector<uint8_t>& answer) {
  std::lock_guard lock(mutex_);
  answer.clear();
  if (vanished_ || frame == nullptr || n < 4) return false;
  if (Crc16Modbus(frame, n - 2) != GetCrcLowFirst(frame + n - 2)) return false;
  Advance();

  const uint8_t addr = frame[0];
  const uint8_t func = frame[1];
  auto exception = [&](uint8_t code) {
    answer.clear();
    answer.push_back(addr);
    if (func == 0x48) {
      answer.push_back(0xC8);
      answer.push_back(code);
      answer.push_back(0);
      answer.push_back(n >= 14 ? frame[12] : 0);
      answer.push_back(n >= 14 ? frame[13] : 0);
    } else {
      answer.push_back(static_cast<uint8_t>(func | 0x80));
      answer.push_back(code);
    }
    AppendCrc(answer);
    return true;
  };
  if (scenario_ == Scenario::kException) return exception(kScenarioExceptionCode);

  const uint32_t registers = static_cast<uint32_t>(kDeviceMapSize / 2);
  switch (func) {
    case fn::kRead: {
      if (n != 8) return exception(exc::kIllegalValue);
      const uint32_t first = Be16(frame + 2), count = Be16(frame + 4);
      if (count == 0 || count > 125) return exception(exc::kIllegalValue);
      if (first + count > registers) return exception(exc::kIllegalAddress);
      std::vector<uint8_t> data;
      uint8_t e = 0;
      if (!ReadRegisters(first, count, data, &e)) return exception(e);
      answer = {addr, fn::kRead, static_cast<uint8_t>(2 * count)};
      answer.insert(answer.end(), data.begin(), data.end());
      AppendCrc(answer);
      return true;
    }
    case fn::kWrite: {
      if (n < 11) return exception(exc::kIllegalValue);
      const uint32_t first = Be16(frame + 2), count = Be16(frame + 4);
      const size_t bytes = frame[6];
      const size_t rounded = (bytes + 1) & ~size_t{1};
      if (n != 7 + rounded + 2 || count == 0 || count > 123 || bytes == 0 || bytes > 2 * count)
        return exception(exc::kIllegalValue);
      if (first + count > registers) return exception(exc::kIllegalAddress);
      const uint8_t e = WriteRegisters(first, count, frame + 7, rounded);
      if (e) return exception(e);
      answer = {addr, fn::kWrite, frame[2], frame[3], frame[4], frame[5]};
      AppendCrc(answer);
      return true;
    }
    case fn::kCombined: {
      if (n < 16) return exception(exc::kIllegalValue);
      const uint32_t rFirst = Be16(frame + 2), rCount = Be16(frame + 4);
      const uint32_t wFirst = Be16(frame + 6), wCount = Be16(frame + 8);
      const size_t wBytes = Be16(frame + 10);
      const size_t rounded = (wBytes + 1) & ~size_t{1};
      if (n != 14 + rounded + 2 || rCount > 146 || wCount > 142 || wBytes > 2 * wCount ||
          (wCount > 0 && wBytes == 0))
        return exception(exc::kIllegalValue);
      if (rFirst + rCount > registers || wFirst + wCount > registers)
        return exception(exc::kIllegalAddress);
      if (wCount > 0) {
        const uint8_t e = WriteRegisters(wFirst, wCount, frame + 14, rounded);
        if (e) return exception(e);
      }
      std::vector<uint8_t> data;
      if (rCount > 0) {
        uint8_t e = 0;
        if (!ReadRegisters(rFirst, rCount, data, &e)) return exception(e);
      }
      answer = {addr, fn::kCombined, 0, 0, frame[12], frame[13]};
      answer.insert(answer.end(), data.begin(), data.end());
      AppendCrc(answer);
      return true;
    }
    default: return exception(exc::kIllegalFunction);
  }
}

bool Calculator::ReadRegisters(uint32_t first, uint32_t count, std::vector<uint8_t>& data,
                               uint8_t* exception) {
  RefreshMap();
  const uint32_t lo = 2 * first, hi = 2 * (first + count);
  auto touches = [&](const MapRegion& r) { return lo < r.offset + r.length && r.offset < hi; };
  // A version read is how every run identifies the device: a new run counts
  // its passes afresh.
  if (touches(kVersionRegion)) passNumber_ = 0;
  const MapRegion& archive = compact_ ? kArchiveCompactRegion : kArchiveFullRegion;
  const MapRegion& totals = compact_ ? kTotalsArchiveCompactRegion : kTotalsArchiveFullRegion;
  if (touches(archive) || touches(totals)) {
    uint8_t e = 0;
    BuildArchiveRegions(&e);
    // Both archive regions are built at once, but a missing record is an error only for the region
    // that the request type selects: with kTotals, a read that touches just the other region
    // returns zeros.
    const bool relevant =
        request_.Type() == RequestBlock::kTotals ? touches(totals) : touches(archive);
    if (e && relevant) {
      *exception = e;
      return false;
    }
  }
  data.clear();
  data.reserve(2 * count);
  for (uint32_t r = first; r < first + count; ++r) {
    data.push_back(map_[2 * r + 1]);  // registers travel high byte first
    data.push_back(map_[2 * r]);
  }
  return true;
}

// Returns 0 or the exception code. All registers are checked before the first byte is stored, so a
// range that leaves the two writable blocks changes nothing.
uint8_t Calculator::WriteRegisters(uint32_t first, uint32_t count, const uint8_t* data,
                                   size_t bytes) {
  const uint32_t reqFirst = kRequestRegion.Register();
  const uint32_t reqEnd = reqFirst + kRequestRegion.length / 2;
  const uint32_t cmdFirst = kServiceCommandRegion.Register();
  const uint32_t cmdEnd = cmdFirst + kServiceCommandRegion.length / 2;
  for (uint32_t r = first; r < first + count; ++r) {
    const bool writable = (r >= reqFirst && r < reqEnd) || (r >= cmdFirst && r < cmdEnd);
    if (!writable) return exc::kIllegalAddress;
  }
  const size_t take = std::min<size_t>(bytes, 2 * count);
  // The map holds registers low byte first while the frame sends the high byte first: data byte 0
  // goes to map byte 2 * first + 1, data byte 1 to 2 * first.
  for (size_t i = 0; i < take; ++i) {
    const size_t reg = first + i / 2;
    map_[2 * reg + ((i % 2 == 0) ? 1 : 0)] = data[i];
  }
  // Any overlap copies the whole block, so a partial write keeps the registers set before.
  if (first < reqEnd && first + count > reqFirst) {
    std::memcpy(request_.data(), &map_[kRequestRegion.offset], kRequestBlockSize);
  }
  // The command runs only if the block's first register is among those written; arguments written
  // alone just wait in the map.
  if (first <= cmdFirst && first + count > cmdFirst) return ExecuteServiceCommand();
  return 0;
}

uint8_t Calculator::ExecuteServiceCommand() {
  ServiceCommand c;
  std::memcpy(c.data(), &map_[kServiceCommandRegion.offset], kServiceCommandSize);
  const int16_t code = c.Code();
  const bool hasTime = ValidDate(c.Year(), c.Month(), c.Day(), c.Hour(), c.Minute(), c.Second());
  bool noArgument = true;
  for (size_t i = ServiceCommand::kArgumentOffset; i < kServiceCommandSize; ++i)
    noArgument = noArgument && c.U8(i) == 0;
  const SystemTime when =
      hasTime ? SystemTime::Make(c.Year(), c.Month(), c.Day(), c.Hour(), c.Minute(), c.Second())
              : SystemTime{};
  const bool locked = (adjustmentFlags_ & AdjustmentBlock::kCalibrationEnabledFlag) == 0;

  switch (code) {
    case cmd::kVerify1:
    case cmd::kVerify2:
    case cmd::kVerify3:
    case cmd::kVerify4:
      if (!hasTime) return exc::kIllegalValue;
      SetDeviceClock(when);  // what came before still counts in the old mode
      mode_ = code == cmd::kVerify4 ? 4 : code - cmd::kVerify1 + 1;
      if (code == cmd::kVerify1) {
        ++passNumber_;
        if (scenario_ == Scenario::kDisappear) vanished_ = true;  // after this answer
      }
      return 0;
    case cmd::kEndVerification:
      if (!hasTime && !noArgument) return exc::kIllegalValue;
      if (hasTime) SetDeviceClock(when);
      mode_ = 0;
      return 0;
    case cmd::kSetTime:
      if (!hasTime) return exc::kIllegalValue;
      SetDeviceClock(when);
      return 0;
    case cmd::kDb1:
    case cmd::kDb2: return 0;
    case cmd::kPrepare: prepared_ = true; return 0;
    case cmd::kLockCalibration:
      adjustmentFlags_ &= ~AdjustmentBlock::kCalibrationEnabledFlag;
      return 0;
    case cmd::kEraseArchive:
      if (locked) return exc::kAccessDenied;
      hours_.clear();
      return 0;
    case cmd::kCalT1:
    case cmd::kCalT2:
    case cmd::kCalT3:
      if (locked) return exc::kAccessDenied;
      tempCalPending_ = true;
      return 0;
    case cmd::kCalTSave:
    case cmd::kCalPSave:
      if (locked) return exc::kAccessDenied;
      if (code == cmd::kCalTSave && tempCalPending_) {
        // The channels are adjusted against the stand: drift is gone.
        tempCalibrated_ = true;
        tempCalPending_ = false;
      }
      // New coefficients: the image changes and its stored sum with it.
      calibration_[code == cmd::kCalTSave ? 16 : 48] ^= 0x01;
      SeparateSums(calibration_, compact_);
      storedChecksum_ = ComputeStoredChecksum();
      return 0;
    case cmd::kCalP1:
    case cmd::kCalP2:
      if (locked) return exc::kAccessDenied;
      return 0;
    default: return exc::kIllegalFunction;
  }
}

// ---------------------------------------------------------------------------
// Register map.

void Calculator::RefreshMap() {
  VersionBlock v;
  v.SetDeviceType(options_.deviceType);
  v.SetSoftwareVersion(options_.firmware);
  v.SetHardwareVersion(options_.hardware);
  v.SetSoftwareChecksum(
      static_cast<uint16_t>(0x5AC3 ^ options_.firmware ^ (options_.hardware << 1)));
  v.SetModelCode(static_cast<uint8_t>(options_.model));
  v.SetSerialNumber(options_.serial);
  v.SetFirmware(options_.firmware);
  v.SetPlatformWord(options_.platformWord);
  std::memcpy(&map_[kVersionRegion.offset], v.data(), kVersionBlockSize);

  TuneBlock tune;
  tune.SetStoredChecksum(storedChecksum_);
  std::memcpy(&map_[kTuneRegion.offset], tune.data(), kTuneBlockSize);

  AdjustmentBlock adj;
  adj.SetFlags(adjustmentFlags_);
  PutRecordForm(std::span<uint8_t>(map_), &adj, compact_, options_.firmware);
  if (!compact_)
    std::memcpy(&map_[kCalibrationRegion.offset], calibration_.data(), kCalibrationFullSize);

  uint8_t* flash = &map_[kFlashRecordRegion.offset];
  std::memset(flash, 0, kFlashRecordSize);
  if (compact_ && request_.FlashRecordNumber() == kCalibrationFlashRecord)
    std::memcpy(flash, calibration_.data(), kFlashRecordSize);

  BuildCurrent();
}

void Calculator::BuildCurrent() {
  const Measurement m = Measure();
  const int64_t nowSec = FloorDiv(DeviceNowMs(lastTick_), 1000);
  const uint16_t fault = scenario_ == Scenario::kFaultBit ? 0x0004 : 0;

  CurrentValues cv;
  PutHeader(cv.data(), nowSec);
  cv.SetFaultWord(fault);
  for (int c = 0; c < kChannelCount; ++c) {
    cv.SetValue(0, c, F(m.t[c]));
    cv.SetP(c, F(m.p[c]));
  }
  for (int g = 0; g < desc_.HeatInputCount(); ++g) {
    const int f = desc_.FirstChannel(g);
    cv.SetHeatValue(0, g, F(m.tn[g]));
    cv.SetHeatValue(1, g, F(m.t[f] - m.t[f + 1]));
  }
  cv.SetU32(CurrentValues::kWord192Offset, static_cast<uint32_t>(operatingSeconds_ / 60));
  cv.SetU16(CurrentValues::kTailWordOffset, 1);  // measuring

  CurrentTotals ct;
  PutHeader(ct.data(), nowSec);
  ct.SetU16(kCurrentFaultWordOffset, fault);
  for (int c = 0; c < kChannelCount; ++c) {
    ct.SetChannelTotal(c, 0, totals_.v[c]);
    ct.SetChannelTotal(c, 1, totals_.m[c]);
  }
  for (int g = 0; g < desc_.HeatInputCount(); ++g) {
    ct.SetHeatInputTotal(g, 0, totals_.qtv[g]);
    ct.SetHeatInputTotal(g, 1, totals_.q12[g]);
    ct.SetHeatInputTotal(g, 2, totals_.qg[g]);
  }
  ct.SetU32(316, static_cast<uint32_t>(operatingSeconds_ / 3600 + 1));  // long form only

  PutRecordForm(std::span<uint8_t>(map_), &cv, compact_, options_.firmware);
  PutRecordForm(std::span<uint8_t>(map_), &ct, compact_, options_.firmware);
}

void Calculator::BuildArchiveRegions(uint8_t* requiredException) {
  const RequestBlock& q = request_;
  ArchiveRecord rec;
  TotalsArchiveRecord tot;
  bool found = false;
  if (ValidDate(q.Year(), q.Month(), q.Day(), q.Hour(), q.Minute(), q.Second())) {
    const SystemTime at =
        SystemTime::Make(q.Year(), q.Month(), q.Day(), q.Hour(), q.Minute(), q.Second());
    found = AggregateArchive(q.Type(), at, &rec, &tot);
  }
  if (!found) {
    rec = ArchiveRecord{};
    tot = TotalsArchiveRecord{};
    *requiredException = exc::kNoDataForDate;
  }
  PutRecordForm(std::span<uint8_t>(map_), found ? &rec : nullptr, compact_, options_.firmware);
  PutRecordForm(std::span<uint8_t>(map_), found ? &tot : nullptr, compact_, options_.firmware);
}

// Looks up the closed hours in a half-open window and returns false if there are none or the type
// is unknown. A request for 13:25 covers 13:00 to 14:00 as hourly or totals, midnight to midnight
// as daily, and the whole calendar month as monthly.
bool Calculator::AggregateArchive(uint16_t type, const SystemTime& at, ArchiveRecord* out,
                                  TotalsArchiveRecord* totals) {
  const int64_t sec = at.ToEpochSeconds();
  int64_t from = FloorDiv(sec, 3600) * 3600, to = from + 3600;
  if (type == RequestBlock::kDaily) {
    from = FloorDiv(sec, 86400) * 86400;
    to = from + 86400;
  } else if (type == RequestBlock::kMonthly) {
    from = SystemTime::Make(at.year, at.month, 1, 0, 0, 0).ToEpochSeconds();
    to = from + 86400LL * DaysInMonth(at.year, at.month);
  } else if (type != RequestBlock::kHourly && type != RequestBlock::kTotals) {
    return false;
  }
  auto begin = hours_.lower_bound(from);
  auto end = hours_.lower_bound(to);
  if (begin == end) return false;
  if (type == RequestBlock::kHourly || type == RequestBlock::kTotals) {
    *out = begin->second.archive;
    *totals = begin->second.totals;
    return true;
  }
  // Daily and monthly records: sums of the hours, mean temperatures.
  ArchiveRecord sum;
  // Counts the records present, not the hours of the period: a day with 3 records has its means
  // divided by 3. It ends up at least 1, as an empty range has already returned.
  int n = 0;
  for (auto it = begin; it != end; ++it, ++n) {
    const ArchiveRecord& h = it->second.archive;
    for (int c = 0; c < kChannelCount; ++c) {
      sum.SetT(c, sum.T(c) + h.T(c));
      sum.SetSecond(c, sum.Second(c) + h.Second(c));
      sum.SetV(c, sum.V(c) + h.V(c));
      sum.SetM(c, sum.M(c) + h.M(c));
    }
    for (int g = 0; g < kHeatInputMax; ++g) {
      for (int k = 0; k < 8; ++k)
        sum.SetHeatInputFloat(g, k, sum.HeatInputFloat(g, k) + h.HeatInputFloat(g, k));
      // Word 0 holds minutes; a full month of 31 days adds up to 44640, which still fits 16 bits.
      for (int w = 0; w < 2; ++w)
        sum.SetHeatInputWord(
            g, w, static_cast<uint16_t>(sum.HeatInputWord(g, w) + h.HeatInputWord(g, w)));
    }
    // Dp is summed like the volumes, while the totals, being running counters, are simply
    // replaced, so the last hour's values remain.
    sum.SetDp(sum.Dp() + h.Dp());
    *totals = it->second.totals;
  }
  for (int c = 0; c < kChannelCount; ++c) {
    sum.SetT(c, sum.T(c) / static_cast<float>(n));
    sum.SetSecond(c, sum.Second(c) / static_cast<float>(n));
  }
  for (int g = 0; g < kHeatInputMax; ++g) {
    sum.SetTn(g, sum.Tn(g) / static_cast<float>(n));
    sum.SetDt(g, sum.Dt(g) / static_cast<float>(n));
  }
  PutHeader(sum.data(), from);
  *out = sum;
  return true;
}

// ---------------------------------------------------------------------------
// Clock, measurement, archive.

int64_t Calculator::DeviceNowMs(uint64_t tick) const {
  // Device time is the base plus the ticks since tickBase_: base 10000, tickBase_ 500 and tick 700
  // give 10200. The two bases belong together, so a change of one needs the other changed with it.
  return deviceBaseMs_ + static_cast<int64_t>(tick) - static_cast<int64_t>(tickBase_);
}

uint64_t Calculator::TickNow() {
  const uint64_t now = Clock().TickMs();
  if (now < lastTick_) {
    // The process clock was swapped (real <-> virtual): keep the device time
    // and carry on from the new counter.
    deviceBaseMs_ = DeviceNowMs(lastTick_);
    // The new device base was computed with the old tickBase_, hence the order. lastTick_ has to
    // drop as well, or AccumulateTo would ignore time until the new counter passed the old value.
    tickBase_ = now;
    lastTick_ = now;
  }
  return now;
}

void Calculator::SetDeviceClock(const SystemTime& t) {
  // Time up to now is booked under the old clock first; this also moves lastTick_ to now, which
  // serves as the new tick base below.
  AccumulateTo(TickNow());
  deviceBaseMs_ = t.ToEpochSeconds() * 1000 + t.milliseconds;
  tickBase_ = lastTick_;
  const int64_t sec = t.ToEpochSeconds();
  segmentStartSec_ = sec;
  nextBoundarySec_ = FloorDiv(sec, 3600) * 3600 + 3600;
  segment_ = Accumulator{};  // a record holds only what was measured since the setting
}

void Calculator::Advance() {
  const uint64_t now = TickNow();
  const int64_t deviceSec = FloorDiv(DeviceNowMs(now), 1000);
  if (deviceSec - nextBoundarySec_ > kMaxCatchUpHours * 3600) {
    // Asleep for months: start afresh at the current hour.
    AccumulateTo(now);
    segment_ = Accumulator{};
    segmentStartSec_ = FloorDiv(deviceSec, 3600) * 3600;
    nextBoundarySec_ = segmentStartSec_ + 3600;
  }
  while (nextBoundarySec_ <= deviceSec) {
    const uint64_t boundaryTick = static_cast<uint64_t>(static_cast<int64_t>(tickBase_) +
                                                        nextBoundarySec_ * 1000 - deviceBaseMs_);
    AccumulateTo(boundaryTick);
    CloseHour(nextBoundarySec_ - 3600);
    segment_ = Accumulator{};
    segmentStartSec_ = nextBoundarySec_;
    nextBoundarySec_ += 3600;
  }
  AccumulateTo(now);
}

// Returns the pulses newly delivered on output 0. A change of running state, start or count marks
// another train and restarts the count. With 40 counted and 100 delivered the result is 60; a
// lower figure gives 0. Each call uses up what it returns, so AccumulateTo calls it once per
// interval.
int Calculator::PulsesSince(uint64_t tick) {
  if (!stand_) return 0;
  const PulseTrain p = stand_->Get().pulses[0];
  const TrainId id{p.running, p.startTickMs, p.count};
  if (!(id == train_)) {
    train_ = id;
    trainCounted_ = 0;
  }
  const int delivered = stand_->PulsesDelivered(0, tick);
  const int fresh = std::max(0, delivered - trainCounted_);
  trainCounted_ = std::max(trainCounted_, delivered);
  return fresh;
}

void Calculator::AccumulateTo(uint64_t tick) {
  if (tick <= lastTick_) return;
  const Measurement m = Measure();
  const double seconds = static_cast<double>(tick - lastTick_) / 1000.0;
  const double dv = PulsesSince(tick) * (mode_ != 0 ? kVerificationPulseM3 : kWorkingPulseM3);
  const uint8_t tMask = desc_.MaskA(), vMask = desc_.MaskD();
  std::array<double, kChannelCount> dm{};
  for (int c = 0; c < kChannelCount; ++c) {
    if (!Bit(vMask, c)) continue;
    segment_.v[c] += dv;
    totals_.v[c] += dv;
    // Without a finite temperature the volume still counts but the mass stays 0. A single NaN
    // added to totals_ would remain there for good.
    if (Bit(tMask, c) && std::isfinite(m.t[c])) dm[c] = dv * WaterDensity(m.t[c]) / 1000.0;
    segment_.m[c] += dm[c];
    totals_.m[c] += dm[c];
  }
  segment_.dp += dv;
  totals_.dp += dv;
  for (int g = 0; g < desc_.HeatInputCount(); ++g) {
    const int f = desc_.FirstChannel(g);
    const int count = desc_.ChannelCount(g);
    double q12 = 0, qg = 0;
    if (dm[f] > 0 && std::isfinite(m.t[f]) && std::isfinite(m.t[f + 1]))
      q12 = dm[f] * (WaterEnthalpy(m.t[f]) - WaterEnthalpy(m.t[f + 1])) / 1000.0;
    if (count > 2 && dm[f + 2] > 0 && std::isfinite(m.t[f + 2]))
      qg = dm[f + 2] * WaterEnthalpy(m.t[f + 2]) / 1000.0;
    const double qtv = OpenSystem(g) ? q12 + qg : q12;
    segment_.q12[g] += q12;
    segment_.qg[g] += qg;
    segment_.qtv[g] += qtv;
    totals_.q12[g] += q12;
    totals_.qg[g] += qg;
    totals_.qtv[g] += qtv;
  }
  segment_.seconds += seconds;
  operatingSeconds_ += static_cast<uint64_t>(seconds);
  lastTick_ = tick;
}

Calculator::Measurement Calculator::Measure() {
  Measurement m;
  StandOutputs in;
  if (stand_) in = stand_->Get();
  // Without a positive resistance the reference is NaN, the case that the isfinite tests in
  // AccumulateTo keep out of mass and heat.
  const double tRef = in.resistanceOhm > 0 ? TemperatureOf100P(in.resistanceOhm) : kNaN;
  const uint8_t tMask = desc_.MaskA(), pMask = desc_.MaskB();
  for (int c = 0; c < kChannelCount; ++c) {
    // The stand's network gives the first channel of a heat input +1 K and the
    // second -1 K against the reference the third one sees.
    int position = -1;
    for (int g = 0; g < desc_.HeatInputCount(); ++g) {
      const int f = desc_.FirstChannel(g);
      if (c >= f && c < f + desc_.ChannelCount(g)) position = c - f;
    }
    const double offset = position == 0 ? 1.0 : position == 1 ? -1.0 : 0.0;
    if (Bit(tMask, c)) {
      const double r = ResistanceOf100P(tRef + offset);
      m.t[c] = TemperatureOf100P(r) + DriftK(c, tRef);
    }
    if (Bit(pMask, c)) m.p[c] = PressureFromCurrent(in.currentMa[static_cast<size_t>(c) % 4]);
  }
  for (int g = 0; g < kHeatInputMax; ++g) m.tn[g] = g < desc_.HeatInputCount() ? tRef : 0.0;
  return m;
}

double Calculator::DriftK(int channel, double tRef) const {
  if (tempCalibrated_) return 0;
  switch (scenario_) {
    case Scenario::kDriftOnePoint:
      // A slope error: full drift at the first point, none at the second.
      return channel == 0 ? kDriftK * (kPoint2RefC - tRef) / (kPoint2RefC - kPoint1RefC) : 0;
    case Scenario::kDriftBothPoints: return channel == 0 ? kDriftK : 0;
    case Scenario::kFailPass1:
    case Scenario::kFailPass12:
    case Scenario::kFailPass13: {
      // t1 and t2 move together: dt and heat stay good, so the mean of a bad
      // and two good passes is good again.
      if (channel != 0 && channel != 1) return 0;
      const int p = passNumber_;
      const bool bad = p == 1 || (scenario_ == Scenario::kFailPass12 && p == 2) ||
                       (scenario_ == Scenario::kFailPass13 && p == 3);
      return bad ? kDriftK : 0;
    }
    default: return 0;
  }
}

bool Calculator::OpenSystem(int g) const {
  // Heat inputs whose Qтв includes the heat of the third pipe.
  switch (options_.model) {
    case 2:
    case 3: return true;
    case 5: return g == 0;
    case 0:
    case 4: return !compact_;
    default: return false;
  }
}

void Calculator::CloseHour(int64_t hourStartSec) {
  // Time and totals go on as usual, but no record is stored, so archive requests find nothing.
  if (scenario_ == Scenario::kArchiveMissing) return;
  HourRecord r;
  FillArchiveRecord(r.archive, segment_, Measure(), hourStartSec);
  FillTotalsRecord(r.totals, hourStartSec);
  // Keyed by the start of the hour, so an hour closed again after the clock was set back replaces
  // the earlier record.
  hours_[hourStartSec] = r;
  // Raised after the record is filled, which is why the fill methods write recordsClosed_ + 1: the
  // first record carries 1.
  ++recordsClosed_;
  while (hours_.size() > kMaxHourRecords) hours_.erase(hours_.begin());
}

void Calculator::FillArchiveRecord(ArchiveRecord& r, const Accumulator& a, const Measurement& m,
                                   int64_t hourStartSec) const {
  r = ArchiveRecord{};
  PutHeader(r.data(), hourStartSec);
  for (int c = 0; c < kChannelCount; ++c) {
    r.SetT(c, F(m.t[c]));
    r.SetSecond(c, F(m.p[c]));
    r.SetV(c, F(a.v[c]));
    r.SetM(c, F(a.m[c]));
  }
  for (int g = 0; g < desc_.HeatInputCount(); ++g) {
    const int f = desc_.FirstChannel(g);
    r.SetTn(g, F(m.tn[g]));
    r.SetDt(g, F(m.t[f] - m.t[f + 1]));
    r.SetQtv(g, F(a.qtv[g]));
    r.SetQ12(g, F(a.q12[g]));
    r.SetQg(g, F(a.qg[g]));
    // 3600 accumulated seconds give 60 minutes; an hour cut short by setting the clock gives
    // fewer.
    r.SetHeatInputWord(g, 0, static_cast<uint16_t>(a.seconds / 60));
  }
  r.SetDp(F(a.dp));
  // Service fields the host keeps without judging; the later ones exist only
  // from the firmware versions whose records are long enough to carry them.
  const SystemTime start = SystemTime::FromEpochSeconds(hourStartSec);
  // Capped because converting a double beyond the 16-bit range is undefined.
  r.SetU16(266, static_cast<uint16_t>(std::min(a.seconds, 65535.0)));
  r.SetU16(268, static_cast<uint16_t>(start.hour + 1));
  r.SetU32(280, static_cast<uint32_t>(operatingSeconds_ / 3600 + 1));
  r.SetU16(284, static_cast<uint16_t>(recordsClosed_ + 1));
}

void Calculator::FillTotalsRecord(TotalsArchiveRecord& r, int64_t hourStartSec) const {
  // Copies the running totals as they stand when the hour closes. Advance has just accumulated up
  // to the boundary, so these are the readings at the end of the hour, while the header names its
  // start.
  r = TotalsArchiveRecord{};
  PutHeader(r.data(), hourStartSec);
  for (int c = 0; c < kChannelCount; ++c) {
    r.SetChannelTotal(c, 0, totals_.v[c]);
    r.SetChannelTotal(c, 1, totals_.m[c]);
  }
  for (int g = 0; g < desc_.HeatInputCount(); ++g) {
    r.SetHeatInputTotal(g, 0, totals_.qtv[g]);
    r.SetHeatInputTotal(g, 1, totals_.q12[g]);
    r.SetHeatInputTotal(g, 2, totals_.qg[g]);
  }
  const SystemTime start = SystemTime::FromEpochSeconds(hourStartSec);
  r.SetU16(286, static_cast<uint16_t>(recordsClosed_ + 1));
  r.SetU16(288, static_cast<uint16_t>(start.hour + 1));
  r.SetU16(296, 1);
  r.SetU32(312, static_cast<uint32_t>(operatingSeconds_ / 3600 + 1));
  r.SetU32(316, static_cast<uint32_t>(recordsClosed_ + 1));
}

// ---------------------------------------------------------------------------
// Calibration image and its stored checksum.

void Calculator::BuildCalibration() {
  calibration_.assign(compact_ ? kCalibrationCompactSize : kCalibrationFullSize, 0);
  // The bytes follow from the serial number and the image size alone, so devices created with the
  // same serial and platform start with the same image.
  uint32_t x = options_.serial * 2654435761u ^ 0x5A17C0DEu;
  for (uint8_t& b : calibration_) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  SeparateSums(calibration_, compact_);
  storedChecksum_ = ComputeStoredChecksum();
}

uint16_t Calculator::ComputeStoredChecksum() const {
  const size_t primary = compact_ ? 240 : kCalibrationFullSize;
  const uint16_t main = Crc16Modbus(calibration_.data(), primary);
  const uint16_t short198 = Crc16Modbus(calibration_.data(), 198);
  switch (options_.checksum) {
    case ChecksumCase::kMatch: return main;
    case ChecksumCase::kMatch198:
      // Distinct from the primary sum so that the host has to fall back.
      return short198;  // BuildCalibration keeps it apart from the primary sum
    case ChecksumCase::kMismatch: {
      uint16_t v = static_cast<uint16_t>(main ^ 0x5A5A);
      if (v == short198) v ^= 0x0101;
      return v;
    }
  }
  return main;
}

// ---------------------------------------------------------------------------
// Introspection.

bool Calculator::Vanished() const {
  std::lock_guard lock(mutex_);
  return vanished_;
}

void Calculator::Vanish() {
  std::lock_guard lock(mutex_);
  vanished_ = true;
}

std::string Calculator::SerialText() const {
  char buf[16];
  // The precision pads with zeros to 8 digits: 1234 becomes 00001234. Longer numbers are printed
  // in full.
  std::snprintf(buf, sizeof buf, "%.8u", options_.serial);
  return buf;
}

SystemTime Calculator::DeviceNow() {
  std::lock_guard lock(mutex_);
  Advance();
  // The remainder against the floored second lies in 0..999 even before the epoch: -1 ms becomes
  // second -1 plus 999 ms.
  const int64_t ms = DeviceNowMs(lastTick_);
  return SystemTime::FromEpochSeconds(FloorDiv(ms, 1000),
                                      static_cast<uint16_t>(ms - FloorDiv(ms, 1000) * 1000));
}

int Calculator::PassNumber() const {
  std::lock_guard lock(mutex_);
  return passNumber_;
}

int Calculator::VerificationMode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

bool Calculator::CalibrationLocked() const {
  std::lock_guard lock(mutex_);
  return (adjustmentFlags_ & AdjustmentBlock::kCalibrationEnabledFlag) == 0;
}

bool Calculator::Prepared() const {
  std::lock_guard lock(mutex_);
  return prepared_;
}

size_t Calculator::HourlyRecordCount() {
  std::lock_guard lock(mutex_);
  Advance();
  return hours_.size();
}

bool Calculator::HourlyRecord(const SystemTime& hourStart, ArchiveRecord* out) {
  std::lock_guard lock(mutex_);
  Advance();
  // Any moment inside the hour finds its record: 13:25 is rounded down to the key for 13:00.
  const auto it = hours_.find(FloorDiv(hourStart.ToEpochSeconds(), 3600) * 3600);
  if (it == hours_.end()) return false;
  if (out) *out = it->second.archive;
  return true;
}

uint16_t Calculator::StoredChecksum() const {
  std::lock_guard lock(mutex_);
  return storedChecksum_;
}

}  // namespace zr3::sim
