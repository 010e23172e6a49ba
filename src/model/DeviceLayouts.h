#pragma once
// Byte layouts of the calculator's register space and of the records it
// delivers: the version block, the request and service-command blocks, the
// archive, totals, current-value and adjustment records in their compact and
// full forms, and the conversions between the two forms.
//
// All multi-byte values are little-endian, as the protocol engine leaves them
// in the device map. Accessors read and write bytes explicitly, so the host's
// byte order and alignment never matter.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "app/Identity.h"

namespace zr3 {

// ---------------------------------------------------------------------------
// Little-endian field access over raw bytes.

inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLe64(const uint8_t* p) {
  return static_cast<uint64_t>(GetLe32(p)) | (static_cast<uint64_t>(GetLe32(p + 4)) << 32);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLe64(uint8_t* p, uint64_t v) {
  PutLe32(p, static_cast<uint32_t>(v));
  PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline float GetLeF32(const uint8_t* p) {
  uint32_t u = GetLe32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline void PutLeF32(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutLe32(p, u);
}
inline double GetLeF64(const uint8_t* p) {
  uint64_t u = GetLe64(p);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}
inline void PutLeF64(uint8_t* p, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  PutLe64(p, u);
}

// A fixed-size byte block with bounds-checked little-endian access. Reads
// outside the block give 0 (NaN for floats), writes outside are ignored, so a
// bad index from outside never corrupts memory.
template <size_t N>
struct ByteBlock {
  static constexpr size_t kSize = N;
  std::array<uint8_t, N> bytes{};

  uint8_t* data() { return bytes.data(); }
  const uint8_t* data() const { return bytes.data(); }
  static constexpr size_t size() { return N; }
  void Clear() { bytes.fill(0); }

  uint8_t U8(size_t off) const { return off < N ? bytes[off] : 0; }
  uint16_t U16(size_t off) const { return off + 2 <= N ? GetLe16(bytes.data() + off) : 0; }
  uint32_t U32(size_t off) const { return off + 4 <= N ? GetLe32(bytes.data() + off) : 0; }
  float F32(size_t off) const {
    return off + 4 <= N ? GetLeF32(bytes.data() + off) : std::numeric_limits<float>::quiet_NaN();
  }
  double F64(size_t off) const {
    return off + 8 <= N ? GetLeF64(bytes.data() + off) : std::numeric_limits<double>::quiet_NaN();
  }
  void SetU8(size_t off, uint8_t v) {
    if (off < N) bytes[off] = v;
  }
  void SetU16(size_t off, uint16_t v) {
    if (off + 2 <= N) PutLe16(bytes.data() + off, v);
  }
  void SetU32(size_t off, uint32_t v) {
    if (off + 4 <= N) PutLe32(bytes.data() + off, v);
  }
  void SetF32(size_t off, float v) {
    if (off + 4 <= N) PutLeF32(bytes.data() + off, v);
  }
  void SetF64(size_t off, double v) {
    if (off + 8 <= N) PutLeF64(bytes.data() + off, v);
  }

  bool operator==(const ByteBlock&) const = default;
};

// ---------------------------------------------------------------------------
// Platform and device constants.

// kZr3DeviceType (5890, the only type verified) comes from app/Identity.h.
// Platform words below this use the compact record layouts.
constexpr uint16_t kFullPlatformWord = 0x0500;
constexpr uint16_t kSecondEditionPlatformWord = 0x0502;

inline bool IsCompactPlatformWord(uint16_t platformWord) {
  return platformWord < kFullPlatformWord;
}

// ---------------------------------------------------------------------------
// Record sizes (bytes).

constexpr size_t kVersionBlockSize = 38;
constexpr size_t kRequestBlockSize = 12;
constexpr size_t kServiceCommandSize = 8;
constexpr size_t kTuneBlockSize = 8;
constexpr size_t kFlashRecordSize = 256;

constexpr size_t kCalibrationFullSize = 294;
constexpr size_t kCalibrationCompactSize = 256;

constexpr size_t kDeviceMapSize = 17856;

// ---------------------------------------------------------------------------
// Regions of the device map. Register number = map offset / 2.

struct MapRegion {
  uint32_t offset;
  uint32_t length;  // largest length the region holds
  constexpr uint16_t Register() const { return static_cast<uint16_t>(offset / 2); }
};

constexpr MapRegion kVersionRegion{0x0000, 38};
constexpr MapRegion kRequestRegion{0x00C6, 12};
constexpr MapRegion kServiceCommandRegion{0x14D2, 8};
constexpr MapRegion kTuneRegion{0x14DA, 8};
constexpr MapRegion kFlashRecordRegion{0x1CA8, 256};
constexpr MapRegion kCalibrationRegion{0x4418, 294};

// Bytes cleared before a record read, at the compact and at the full offset.
constexpr size_t kCompactReadClearSize = 256;
constexpr size_t kFullReadClearSize = 512;

// ---------------------------------------------------------------------------
// The two forms of a record kind, described once.
//
// The archive, totals-archive, current-value, current-totals and adjustment
// records come in a compact form (compact platforms) and a full form. One
// `RecordForms` per kind says where each form lies in the device map, how
// many bytes a firmware sends of it, and which compact bytes are which full
// bytes; the record sizes, the map regions, the sent lengths and both
// conversions below are all taken from it.

// `length` bytes at `compact` in the compact form are those at `full` in the
// full form.
struct FieldPair {
  uint16_t compact;
  uint16_t full;
  uint16_t length;
};

// The length a form is sent with: the first step whose firmware bound the
// device's firmware word does not exceed.
struct LengthStep {
  uint16_t upToFirmware;
  uint16_t length;
};

struct RecordForms {
  MapRegion compact;  // where the compact form is read into; its length is the largest form
  MapRegion full;
  std::array<LengthStep, 4> compactLengths;  // in rising order, the last up to 0xFFFF
  std::array<LengthStep, 4> fullLengths;
  // In copying order: where one position feeds two fields, the later pair
  // wins (in the full form on expansion, in the compact form on compaction).
  std::span<const FieldPair> pairs;
  int compactClearedByte = -1;  // set to 0 after a compaction; -1: none
  int fullClearedByte = -1;     // set to 0 after an expansion; -1: none

  static constexpr size_t LengthFor(const std::array<LengthStep, 4>& steps, uint16_t firmware) {
    for (const LengthStep& s : steps)
      if (s.length != 0 && firmware <= s.upToFirmware) return s.length;
    return 0;
  }
  constexpr size_t CompactLength(uint16_t firmware) const {
    return LengthFor(compactLengths, firmware);
  }
  constexpr size_t FullLength(uint16_t firmware) const { return LengthFor(fullLengths, firmware); }
  // The shortest full form: a stored block shorter than this is compact.
  constexpr size_t ShortestFullLength() const { return fullLengths[0].length; }
};

// Archive record (compact up to 222 bytes at 0x1568, full up to 286 at 0x3710).
inline constexpr FieldPair kArchivePairs[] = {
    {0, 0, 4},       // time stamp
    {4, 4, 96},      // channels 1-6, 16 bytes each (the full form has a seventh)
    {176, 228, 6},   // first bytes of the further part (full 228..285)
    {100, 116, 72},  // heat inputs 1-2, 36 bytes each (the full form has a third)
    {182, 236, 2},  {184, 238, 2}, {198, 254, 4}, {202, 258, 4}, {210, 270, 2},
    {212, 272, 2},  {172, 224, 4},  // ДП, м3
    {186, 242, 1},                  // (compact byte 187 is cleared by the compaction)
    {188, 244, 2},  {190, 246, 2}, {192, 248, 2}, {194, 250, 2}, {196, 252, 2},
    {206, 266, 2},  {208, 268, 2}, {214, 284, 2}, {218, 280, 4},
};
inline constexpr RecordForms kArchiveForms{
    {0x1568, 222},
    {0x3710, 286},
    {{{0x01FF, 206}, {0x0202, 208}, {0x0407, 218}, {0xFFFF, 222}}},
    {{{0x0500, 280}, {0xFFFF, 286}}},
    kArchivePairs,
    187,
    -1};

// Totals archive record (compact up to 240 bytes at 0x1668, full up to 320 at
// 0x3910).
inline constexpr FieldPair kTotalsArchivePairs[] = {
    {0, 0, 4},       // time stamp
    {4, 4, 96},      // channel totals 1-6, two 64-bit floats each
    {100, 116, 92},  // heat-input totals 1-2, 46 bytes each
    {212, 274, 4},  {216, 278, 4}, {224, 290, 2}, {226, 292, 2}, {192, 254, 4},
    {196, 258, 4},  {200, 262, 4}, {204, 266, 4}, {208, 270, 4}, {220, 286, 2},
    {222, 288, 2},  {228, 296, 2}, {232, 312, 4}, {236, 316, 4},
};
inline constexpr RecordForms kTotalsArchiveForms{{0x1668, 240},
                                                 {0x3910, 320},
                                                 {{{0x0202, 220}, {0x0407, 232}, {0xFFFF, 240}}},
                                                 {{{0x0500, 312}, {0xFFFF, 320}}},
                                                 kTotalsArchivePairs};

// Current values (compact up to 222 bytes at 0x1BA8, full 278 at 0x3D10).
inline constexpr FieldPair kCurrentPairs[] = {
    {0, 0, 4},  // head word
    {4, 4, 2},  // fault word
    // Six arrays: six channels compact, seven full (28 bytes).
    {6, 6, 24},
    {30, 34, 24},
    {54, 62, 24},
    {78, 90, 24},
    {102, 118, 24},
    {126, 146, 24},
    {170, 202, 6},
    // The six heat-input groups (full 174, 186, 222, 234, 246, 258), float by float.
    {150, 174, 4},
    {158, 186, 4},
    {186, 222, 4},
    {194, 234, 4},
    {202, 246, 4},
    {210, 258, 4},
    {154, 178, 4},
    {162, 190, 4},
    {190, 226, 4},
    {198, 238, 4},
    {206, 250, 4},
    {214, 262, 4},
    {158, 182, 4},
    {166, 194, 4},
    {194, 230, 4},
    {202, 242, 4},
    {210, 254, 4},
    {218, 266, 4},
    {176, 210, 2},
    {178, 212, 2},
    {180, 214, 2},
    {166, 198, 4},  // the 32-bit word at full 6+192
    {180, 216,
     1},  // (compact byte 6+175 is cleared by the compaction, full 6+203 by the expansion)
    {182, 218, 2},
    {184, 220, 2},
    {218, 274, 2},
    {220, 276, 2},  // the tail word
};
inline constexpr RecordForms kCurrentForms{{0x1BA8, 222},
                                           {0x3D10, 278},
                                           {{{0x01FF, 220}, {0xFFFF, 222}}},
                                           {{{0xFFFF, 278}}},
                                           kCurrentPairs,
                                           6 + 175,
                                           6 + 203};

// Current totals (compact 242 bytes at 0x1AA8, full up to 322 at 0x3B10).
inline constexpr FieldPair kCurrentTotalsPairs[] = {
    {0, 0, 4},       // head word
    {4, 4, 2},       // fault word
    {6, 6, 96},      // channel totals 1-6
    {102, 118, 92},  // heat-input totals 1-2
    {214, 276, 4},  {218, 280, 4}, {194, 256, 4}, {198, 260, 4},
    {202, 264, 4},  {206, 268, 4}, {210, 272, 4},
};
inline constexpr RecordForms kCurrentTotalsForms{{0x1AA8, 242},
                                                 {0x3B10, 322},
                                                 {{{0xFFFF, 242}}},
                                                 {{{0x0500, 314}, {0xFFFF, 322}}},
                                                 kCurrentTotalsPairs};

// Adjustment block (compact 232 bytes at 0x1FB2, full 264 at 0x3F10).
inline constexpr FieldPair kAdjustmentPairs[] = {
    {0, 0, 20},     {20, 28, 24},   {44, 60, 28},  {72, 92, 28},
    {100, 124, 10}, {110, 138, 12}, {122, 154, 4},  // the flags (bit 1: calibrations enabled)
    {126, 158, 6},  {132, 184, 12},
};
inline constexpr RecordForms kAdjustmentForms{
    {0x1FB2, 232}, {0x3F10, 264}, {{{0xFFFF, 232}}}, {{{0xFFFF, 264}}}, kAdjustmentPairs};

// Record sizes and map regions of both forms, as the descriptors give them.
constexpr size_t kArchiveFullSize = kArchiveForms.full.length;
constexpr size_t kArchiveCompactSize =
    kArchiveForms.compact.length;  // largest compact form, as stored
constexpr size_t kTotalsArchiveFullSize = kTotalsArchiveForms.full.length;
constexpr size_t kTotalsArchiveCompactSize = kTotalsArchiveForms.compact.length;
constexpr size_t kCurrentFullSize = kCurrentForms.full.length;
constexpr size_t kCurrentCompactSize = kCurrentForms.compact.length;
constexpr size_t kCurrentTotalsFullSize = kCurrentTotalsForms.full.length;
constexpr size_t kCurrentTotalsCompactSize = kCurrentTotalsForms.compact.length;
constexpr size_t kAdjustmentFullSize = kAdjustmentForms.full.length;
constexpr size_t kAdjustmentCompactSize = kAdjustmentForms.compact.length;

constexpr MapRegion kArchiveCompactRegion = kArchiveForms.compact;
constexpr MapRegion kTotalsArchiveCompactRegion = kTotalsArchiveForms.compact;
constexpr MapRegion kCurrentTotalsCompactRegion = kCurrentTotalsForms.compact;
constexpr MapRegion kCurrentCompactRegion = kCurrentForms.compact;
constexpr MapRegion kAdjustmentCompactRegion = kAdjustmentForms.compact;
constexpr MapRegion kArchiveFullRegion = kArchiveForms.full;
constexpr MapRegion kTotalsArchiveFullRegion = kTotalsArchiveForms.full;
constexpr MapRegion kCurrentTotalsFullRegion = kCurrentTotalsForms.full;
constexpr MapRegion kCurrentFullRegion = kCurrentForms.full;
constexpr MapRegion kAdjustmentFullRegion = kAdjustmentForms.full;

// Lengths the calculator actually sends, by firmware word (version block
// offset 20). Compact lengths apply to compact platforms, full to full ones.
constexpr size_t ArchiveCompactLength(uint16_t firmware) {  // 206, 208, 218 or 222
  return kArchiveForms.CompactLength(firmware);
}
constexpr size_t ArchiveFullLength(uint16_t firmware) {  // 286 above 0x0500, else 280
  return kArchiveForms.FullLength(firmware);
}
constexpr size_t TotalsArchiveCompactLength(uint16_t firmware) {  // 220, 232 or 240
  return kTotalsArchiveForms.CompactLength(firmware);
}
constexpr size_t TotalsArchiveFullLength(uint16_t firmware) {  // 320 above 0x0500, else 312
  return kTotalsArchiveForms.FullLength(firmware);
}
constexpr size_t CurrentCompactLength(uint16_t firmware) {  // 222 from 0x0200, else 220
  return kCurrentForms.CompactLength(firmware);
}
constexpr size_t CurrentTotalsFullLength(uint16_t firmware) {  // 322 from 0x0501, else 314
  return kCurrentTotalsForms.FullLength(firmware);
}

// ---------------------------------------------------------------------------
// No-value mark: a quiet NaN with a fixed pattern, widened for 64-bit fields.

constexpr uint32_t kNoValueBits32 = 0x7FF00000u;
constexpr uint64_t kNoValueBits64 = 0x7FFE000000000000ull;
float NoValue32();
double NoValue64();
bool IsNoValue32(uint32_t bits);  // the exact pattern, not any NaN

// ---------------------------------------------------------------------------
// Version block (38 bytes).

struct VersionBlock : ByteBlock<kVersionBlockSize> {
  static constexpr size_t kDeviceTypeOffset = 0;
  static constexpr size_t kSoftwareVersionOffset = 2;  // ПВ, high "." low
  static constexpr size_t kHardwareVersionOffset = 4;  // АВ, high major, low minor
  static constexpr size_t kSoftwareChecksumOffset = 6;
  static constexpr size_t kModelCodeOffset = 8;      // 8-bit
  static constexpr size_t kSerialNumberOffset = 10;  // 32-bit
  static constexpr size_t kFirmwareOffset = 20;
  static constexpr size_t kPlatformOffset = 22;

  uint16_t DeviceType() const { return U16(kDeviceTypeOffset); }
  uint16_t SoftwareVersion() const { return U16(kSoftwareVersionOffset); }
  uint16_t HardwareVersion() const { return U16(kHardwareVersionOffset); }
  uint16_t SoftwareChecksum() const { return U16(kSoftwareChecksumOffset); }
  uint8_t ModelCode() const { return U8(kModelCodeOffset); }
  uint32_t SerialNumber() const { return U32(kSerialNumberOffset); }
  uint16_t Firmware() const { return U16(kFirmwareOffset); }
  uint16_t PlatformWord() const { return U16(kPlatformOffset); }
  bool IsCompactPlatform() const { return IsCompactPlatformWord(PlatformWord()); }

  void SetDeviceType(uint16_t v) { SetU16(kDeviceTypeOffset, v); }
  void SetSoftwareVersion(uint16_t v) { SetU16(kSoftwareVersionOffset, v); }
  void SetHardwareVersion(uint16_t v) { SetU16(kHardwareVersionOffset, v); }
  void SetSoftwareChecksum(uint16_t v) { SetU16(kSoftwareChecksumOffset, v); }
  void SetModelCode(uint8_t v) { SetU8(kModelCodeOffset, v); }
  void SetSerialNumber(uint32_t v) { SetU32(kSerialNumberOffset, v); }
  void SetFirmware(uint16_t v) { SetU16(kFirmwareOffset, v); }
  void SetPlatformWord(uint16_t v) { SetU16(kPlatformOffset, v); }

  bool operator==(const VersionBlock&) const = default;
};

// ---------------------------------------------------------------------------
// Request block (12 bytes): archive request by date or flash-record request.

struct RequestBlock : ByteBlock<kRequestBlockSize> {
  static constexpr size_t kDayOffset = 0;
  static constexpr size_t kMonthOffset = 1;
  static constexpr size_t kYearOffset = 2;  // year - 2000
  static constexpr size_t kHourOffset = 3;
  static constexpr size_t kMinuteOffset = 4;
  static constexpr size_t kSecondOffset = 5;
  static constexpr size_t kTypeOffset = 6;  // archive type / current-values selector
  static constexpr size_t kFlashRecordOffset = 8;

  // Archive types (word at offset 6) and the current-values selector.
  static constexpr uint16_t kHourly = 0;
  static constexpr uint16_t kDaily = 1;
  static constexpr uint16_t kMonthly = 2;
  static constexpr uint16_t kTotals = 3;
  static constexpr uint16_t kCurrentValues = 4;  // any other word: current totals

  // year is the full year (2000..2255 fit the byte).
  static RequestBlock Archive(uint16_t type, int year, int month, int day, int hour, int minute,
                              int second);
  static RequestBlock FlashRecord(uint16_t number);
  static RequestBlock Current(uint16_t selector = kCurrentValues);

  int Day() const { return U8(kDayOffset); }
  int Month() const { return U8(kMonthOffset); }
  int Year() const { return 2000 + U8(kYearOffset); }
  int Hour() const { return U8(kHourOffset); }
  int Minute() const { return U8(kMinuteOffset); }
  int Second() const { return U8(kSecondOffset); }
  uint16_t Type() const { return U16(kTypeOffset); }
  uint16_t FlashRecordNumber() const { return U16(kFlashRecordOffset); }

  bool operator==(const RequestBlock&) const = default;
};

// ---------------------------------------------------------------------------
// Service command (8 bytes): 16-bit code (two's complement), six argument bytes.
// Time-carrying commands put day, month, year - 2000, hour, minute, second
// into bytes 2..7.

struct ServiceCommand : ByteBlock<kServiceCommandSize> {
  static constexpr size_t kCodeOffset = 0;
  static constexpr size_t kArgumentOffset = 2;

  static ServiceCommand Make(int16_t code);
  static ServiceCommand WithTime(int16_t code, int year, int month, int day, int hour, int minute,
                                 int second);

  int16_t Code() const { return static_cast<int16_t>(U16(kCodeOffset)); }
  int Day() const { return U8(2); }
  int Month() const { return U8(3); }
  int Year() const { return 2000 + U8(4); }
  int Hour() const { return U8(5); }
  int Minute() const { return U8(6); }
  int Second() const { return U8(7); }

  bool operator==(const ServiceCommand&) const = default;
};

// Tune block (8 bytes): the calibration checksum the calculator keeps.
struct TuneBlock : ByteBlock<kTuneBlockSize> {
  static constexpr size_t kStoredChecksumOffset = 4;
  uint16_t StoredChecksum() const { return U16(kStoredChecksumOffset); }
  void SetStoredChecksum(uint16_t v) { SetU16(kStoredChecksumOffset, v); }
};

// ---------------------------------------------------------------------------
// Full layouts. Channels are 0-based here (channel 1 of the device is 0).

constexpr int kChannelCount = 7;  // full layout
constexpr int kHeatInputMax = 3;  // full layout
constexpr int kCompactChannelCount = 6;
constexpr int kCompactHeatInputCount = 2;

// Archive record, full layout (286 bytes; 280 sent up to firmware 0x0500).
struct ArchiveRecord : ByteBlock<kArchiveFullSize> {
  static constexpr const RecordForms& kForms = kArchiveForms;
  static constexpr size_t kHeaderOffset = 0;   // 4-byte time stamp
  static constexpr size_t kChannelOffset = 4;  // 7 blocks of 16 bytes
  static constexpr size_t kChannelStride = 16;
  static constexpr size_t kChT = 0;  // temperature, °C
  static constexpr size_t kChSecond = 4;
  static constexpr size_t kChV = 8;                // volume, м3
  static constexpr size_t kChM = 12;               // mass, т
  static constexpr size_t kHeatInputOffset = 116;  // 3 blocks of 36 bytes
  static constexpr size_t kHeatInputStride = 36;
  static constexpr size_t kHiTn = 0;    // cold-water temperature, °C
  static constexpr size_t kHiDt = 12;   // temperature difference, °C
  static constexpr size_t kHiQtv = 20;  // ГДж
  static constexpr size_t kHiQ12 = 24;  // ГДж
  static constexpr size_t kHiQg = 28;   // ГДж
  static constexpr size_t kHiFloatCount = 8;
  static constexpr size_t kHiWord0 = 32;  // two 16-bit values
  static constexpr size_t kHiWord1 = 34;
  static constexpr size_t kDpOffset = 224;       // ДП, м3
  static constexpr size_t kFurtherOffset = 228;  // 58 bytes kept as they are

  static constexpr size_t ChannelField(int channel, size_t field) {
    return kChannelOffset + kChannelStride * static_cast<size_t>(channel) + field;
  }
  static constexpr size_t HeatInputField(int heatInput, size_t field) {
    return kHeatInputOffset + kHeatInputStride * static_cast<size_t>(heatInput) + field;
  }

  // Index outside 0..6 / 0..2 reads NaN and writes nothing.
  float T(int ch) const { return ChF(ch, kChT); }
  float Second(int ch) const { return ChF(ch, kChSecond); }
  float V(int ch) const { return ChF(ch, kChV); }
  float M(int ch) const { return ChF(ch, kChM); }
  float Tn(int hi) const { return HiF(hi, kHiTn); }
  float Dt(int hi) const { return HiF(hi, kHiDt); }
  float Qtv(int hi) const { return HiF(hi, kHiQtv); }
  float Q12(int hi) const { return HiF(hi, kHiQ12); }
  float Qg(int hi) const { return HiF(hi, kHiQg); }
  // Float k (0..7) of a heat-input block.
  float HeatInputFloat(int hi, int k) const {
    return k >= 0 && k < 8 ? HiF(hi, 4 * static_cast<size_t>(k)) : NaN();
  }
  uint16_t HeatInputWord(int hi, int w) const {
    return ValidHi(hi) && (w == 0 || w == 1) ? U16(HeatInputField(hi, kHiWord0 + 2 * w)) : 0;
  }
  float Dp() const { return F32(kDpOffset); }

  void SetT(int ch, float v) { SetChF(ch, kChT, v); }
  void SetSecond(int ch, float v) { SetChF(ch, kChSecond, v); }
  void SetV(int ch, float v) { SetChF(ch, kChV, v); }
  void SetM(int ch, float v) { SetChF(ch, kChM, v); }
  void SetTn(int hi, float v) { SetHiF(hi, kHiTn, v); }
  void SetDt(int hi, float v) { SetHiF(hi, kHiDt, v); }
  void SetQtv(int hi, float v) { SetHiF(hi, kHiQtv, v); }
  void SetQ12(int hi, float v) { SetHiF(hi, kHiQ12, v); }
  void SetQg(int hi, float v) { SetHiF(hi, kHiQg, v); }
  void SetHeatInputFloat(int hi, int k, float v) {
    if (k >= 0 && k < 8) SetHiF(hi, 4 * static_cast<size_t>(k), v);
  }
  void SetHeatInputWord(int hi, int w, uint16_t v) {
    if (ValidHi(hi) && (w == 0 || w == 1)) SetU16(HeatInputField(hi, kHiWord0 + 2 * w), v);
  }
  void SetDp(float v) { SetF32(kDpOffset, v); }

  // Empty record as built before a compact expansion: zeros, every channel
  // and heat-input float set to the no-value mark.
  static ArchiveRecord NoValue();

  bool operator==(const ArchiveRecord&) const = default;

 private:
  static float NaN() { return std::numeric_limits<float>::quiet_NaN(); }
  static bool ValidCh(int ch) { return ch >= 0 && ch < kChannelCount; }
  static bool ValidHi(int hi) { return hi >= 0 && hi < kHeatInputMax; }
  float ChF(int ch, size_t f) const { return ValidCh(ch) ? F32(ChannelField(ch, f)) : NaN(); }
  float HiF(int hi, size_t f) const { return ValidHi(hi) ? F32(HeatInputField(hi, f)) : NaN(); }
  void SetChF(int ch, size_t f, float v) {
    if (ValidCh(ch)) SetF32(ChannelField(ch, f), v);
  }
  void SetHiF(int hi, size_t f, float v) {
    if (ValidHi(hi)) SetF32(HeatInputField(hi, f), v);
  }
};

// The 16-bit device fault word travels in the current values at this offset.
// Bit 0 "АЦП1", 1 "АЦП2", 2 "EEPROM", 3 "EEPROMw", 4 "Пит.дат".
constexpr size_t kCurrentFaultWordOffset = 4;

// Current values, full layout (278 bytes).
struct CurrentValues : ByteBlock<kCurrentFullSize> {
  static constexpr const RecordForms& kForms = kCurrentForms;
  static constexpr size_t kHeadWordOffset = 0;  // 32-bit
  static constexpr size_t kFaultWordOffset = kCurrentFaultWordOffset;
  static constexpr size_t kArrayOffset = 6;  // six arrays of seven floats
  static constexpr size_t kArrayStride = 28;
  static constexpr int kArrayCount = 6;
  static constexpr int kPressureArray = 1;  // P, МПа (offset 34)
  // Heat-input floats: six groups of three floats (one per heat input).
  static constexpr std::array<size_t, 6> kHeatGroupOffset{6 + 168, 6 + 180, 6 + 216,
                                                          6 + 228, 6 + 240, 6 + 252};
  static constexpr size_t kWord192Offset = 6 + 192;  // 32-bit, taken from the last pass
  static constexpr size_t kTailWordOffset = 276;     // 16-bit, carried with the block

  static constexpr size_t ArrayField(int array, int channel) {
    return kArrayOffset + kArrayStride * static_cast<size_t>(array) +
           4 * static_cast<size_t>(channel);
  }

  uint16_t FaultWord() const { return U16(kFaultWordOffset); }
  void SetFaultWord(uint16_t v) { SetU16(kFaultWordOffset, v); }

  // Array a (0..5), channel 0..6; outside reads NaN and writes nothing.
  float Value(int array, int ch) const {
    return Valid(array, ch) ? F32(ArrayField(array, ch)) : std::numeric_limits<float>::quiet_NaN();
  }
  void SetValue(int array, int ch, float v) {
    if (Valid(array, ch)) SetF32(ArrayField(array, ch), v);
  }
  float P(int ch) const { return Value(kPressureArray, ch); }
  void SetP(int ch, float v) { SetValue(kPressureArray, ch, v); }

  // Heat-input float of group g (0..5) for heat input hi (0..2).
  float HeatValue(int group, int hi) const {
    return ValidHeat(group, hi) ? F32(kHeatGroupOffset[group] + 4 * static_cast<size_t>(hi))
                                : std::numeric_limits<float>::quiet_NaN();
  }
  void SetHeatValue(int group, int hi, float v) {
    if (ValidHeat(group, hi)) SetF32(kHeatGroupOffset[group] + 4 * static_cast<size_t>(hi), v);
  }

  static CurrentValues NoValue();

  bool operator==(const CurrentValues&) const = default;

 private:
  static bool Valid(int a, int ch) {
    return a >= 0 && a < kArrayCount && ch >= 0 && ch < kChannelCount;
  }
  static bool ValidHeat(int g, int hi) { return g >= 0 && g < 6 && hi >= 0 && hi < kHeatInputMax; }
};

// Totals archive record, full layout (320 bytes; 312 up to firmware 0x0500).
// Channel totals: pairs of 64-bit floats; heat-input totals: 46-byte blocks
// beginning with four 64-bit floats.
struct TotalsArchiveRecord : ByteBlock<kTotalsArchiveFullSize> {
  static constexpr const RecordForms& kForms = kTotalsArchiveForms;
  static constexpr size_t kChannelOffset = 4;
  static constexpr size_t kChannelStride = 16;
  static constexpr size_t kHeatInputOffset = 116;
  static constexpr size_t kHeatInputStride = 46;

  double ChannelTotal(int ch, int k) const;    // k = 0, 1
  double HeatInputTotal(int hi, int k) const;  // k = 0..3
  void SetChannelTotal(int ch, int k, double v);
  void SetHeatInputTotal(int hi, int k, double v);

  static TotalsArchiveRecord NoValue();
  bool operator==(const TotalsArchiveRecord&) const = default;
};

// Current totals, full layout (322 bytes; 314 below firmware 0x0501).
struct CurrentTotals : ByteBlock<kCurrentTotalsFullSize> {
  static constexpr const RecordForms& kForms = kCurrentTotalsForms;
  static constexpr size_t kChannelOffset = 6;
  static constexpr size_t kChannelStride = 16;
  static constexpr size_t kHeatInputOffset = 118;
  static constexpr size_t kHeatInputStride = 46;

  double ChannelTotal(int ch, int k) const;
  double HeatInputTotal(int hi, int k) const;
  void SetChannelTotal(int ch, int k, double v);
  void SetHeatInputTotal(int hi, int k, double v);

  static CurrentTotals NoValue();
  bool operator==(const CurrentTotals&) const = default;
};

// Adjustment block, full layout (264 bytes).
struct AdjustmentBlock : ByteBlock<kAdjustmentFullSize> {
  static constexpr const RecordForms& kForms = kAdjustmentForms;
  static constexpr size_t kFlagsOffset = 154;               // 32-bit
  static constexpr uint32_t kCalibrationEnabledFlag = 0x2;  // set = not locked

  uint32_t Flags() const { return U32(kFlagsOffset); }
  void SetFlags(uint32_t v) { SetU32(kFlagsOffset, v); }
  bool CalibrationEnabled() const { return (Flags() & kCalibrationEnabledFlag) != 0; }

  bool operator==(const AdjustmentBlock&) const = default;
};

// ---------------------------------------------------------------------------
// Compact <-> full conversions, from a kind's forms.
//
// Expansion: builds the empty full record (the no-value marks where the kind
// has them), then copies the compact fields. A compact source shorter than
// its largest form is read as if padded with zeros.
//
// Compaction: copies every pair back (compact <- full) into `compact`, in the
// order of the pairs, so where one compact position feeds two full fields
// the later pair wins. Bytes no pair covers keep what `compact` already
// held; bytes beyond compact.size() are not written. The kind's cleared byte
// (archive compact byte 187, current compact byte 6+175) is then set to 0.

// The pairs alone, over raw bytes (the expansion does not empty `full`).
void ExpandForms(const RecordForms& forms, std::span<const uint8_t> compact,
                 std::span<uint8_t> full);
void CompactForms(const RecordForms& forms, std::span<const uint8_t> full,
                  std::span<uint8_t> compact);

// A record type with its kind's forms (Record::kForms).
template <typename Record>
void ExpandRecord(std::span<const uint8_t> compact, Record& full) {
  if constexpr (requires { Record::NoValue(); }) {
    full = Record::NoValue();
  } else {
    full = Record{};
  }
  ExpandForms(Record::kForms, compact, full.bytes);
}
template <typename Record>
void CompactRecord(const Record& full, std::span<uint8_t> compact) {
  CompactForms(Record::kForms, full.bytes, compact);
}

inline void ExpandArchive(std::span<const uint8_t> compact, ArchiveRecord& full) {
  ExpandRecord(compact, full);
}
inline void CompactArchive(const ArchiveRecord& full, std::span<uint8_t> compact) {
  CompactRecord(full, compact);
}
inline void ExpandTotalsArchive(std::span<const uint8_t> compact, TotalsArchiveRecord& full) {
  ExpandRecord(compact, full);
}
inline void CompactTotalsArchive(const TotalsArchiveRecord& full, std::span<uint8_t> compact) {
  CompactRecord(full, compact);
}
inline void ExpandCurrent(std::span<const uint8_t> compact, CurrentValues& full) {
  ExpandRecord(compact, full);
}
inline void CompactCurrent(const CurrentValues& full, std::span<uint8_t> compact) {
  CompactRecord(full, compact);
}
inline void ExpandCurrentTotals(std::span<const uint8_t> compact, CurrentTotals& full) {
  ExpandRecord(compact, full);
}
inline void CompactCurrentTotals(const CurrentTotals& full, std::span<uint8_t> compact) {
  CompactRecord(full, compact);
}
inline void ExpandAdjustment(std::span<const uint8_t> compact, AdjustmentBlock& full) {
  ExpandRecord(compact, full);
}
inline void CompactAdjustment(const AdjustmentBlock& full, std::span<uint8_t> compact) {
  CompactRecord(full, compact);
}

// A record put into a device map as the calculator delivers it: the form of
// its platform at that form's region, as many bytes of it as the firmware
// sends, zeros in the rest of the region. Without `full` the region is only
// zeroed (no record to deliver).
template <typename Record>
void PutRecordForm(std::span<uint8_t> map, const Record* full, bool compact, uint16_t firmware) {
  const RecordForms& forms = Record::kForms;
  const MapRegion& region = compact ? forms.compact : forms.full;
  if (region.offset + region.length > map.size()) return;
  const std::span<uint8_t> to = map.subspan(region.offset, region.length);
  std::fill(to.begin(), to.end(), uint8_t{0});
  if (!full) return;
  std::array<uint8_t, Record::kSize> form{};
  if (compact) {
    CompactRecord(*full, std::span<uint8_t>(form.data(), region.length));
  } else {
    form = full->bytes;
  }
  const size_t sent =
      std::min<size_t>(compact ? forms.CompactLength(firmware) : forms.FullLength(firmware),
                       region.length);
  std::copy_n(form.begin(), sent, to.begin());
}

// Convenience: compaction into a fresh zero buffer of the stored size.
std::array<uint8_t, kArchiveCompactSize> CompactArchive(const ArchiveRecord& full);
std::array<uint8_t, kCurrentCompactSize> CompactCurrent(const CurrentValues& full);
ArchiveRecord ExpandArchive(std::span<const uint8_t> compact);
CurrentValues ExpandCurrent(std::span<const uint8_t> compact);

}  // namespace zr3
