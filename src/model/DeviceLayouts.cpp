#include "model/DeviceLayouts.h"

#include <algorithm>
#include <vector>

namespace zr3 {

float NoValue32() {
  float f;
  std::memcpy(&f, &kNoValueBits32, 4);
  return f;
}
double NoValue64() {
  double d;
  std::memcpy(&d, &kNoValueBits64, 8);
  return d;
}
bool IsNoValue32(uint32_t bits) { return bits == kNoValueBits32; }

// --- Small blocks -----------------------------------------------------------

namespace {
uint8_t Byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
}  // namespace

RequestBlock RequestBlock::Archive(uint16_t type, int year, int month, int day, int hour,
                                   int minute, int second) {
  RequestBlock r;
  r.SetU8(kDayOffset, Byte(day));
  r.SetU8(kMonthOffset, Byte(month));
  r.SetU8(kYearOffset, Byte(year - 2000));
  r.SetU8(kHourOffset, Byte(hour));
  r.SetU8(kMinuteOffset, Byte(minute));
  r.SetU8(kSecondOffset, Byte(second));
  r.SetU16(kTypeOffset, type);
  return r;
}

RequestBlock RequestBlock::FlashRecord(uint16_t number) {
  RequestBlock r;
  r.SetU16(kFlashRecordOffset, number);
  return r;
}

RequestBlock RequestBlock::Current(uint16_t selector) {
  RequestBlock r;
  r.SetU16(kTypeOffset, selector);
  return r;
}

ServiceCommand ServiceCommand::Make(int16_t code) {
  ServiceCommand c;
  c.SetU16(kCodeOffset, static_cast<uint16_t>(code));
  return c;
}

ServiceCommand ServiceCommand::WithTime(int16_t code, int year, int month, int day, int hour,
                                        int minute, int second) {
  ServiceCommand c = Make(code);
  c.SetU8(2, Byte(day));
  c.SetU8(3, Byte(month));
  c.SetU8(4, Byte(year - 2000));
  c.SetU8(5, Byte(hour));
  c.SetU8(6, Byte(minute));
  c.SetU8(7, Byte(second));
  return c;
}

// --- Empty records with the no-value mark ----------------------------------

ArchiveRecord ArchiveRecord::NoValue() {
  ArchiveRecord r;
  const float nv = NoValue32();
  for (int ch = 0; ch < kChannelCount; ++ch)
    for (size_t f = 0; f < 16; f += 4) r.SetF32(ChannelField(ch, f), nv);
  for (int hi = 0; hi < kHeatInputMax; ++hi)
    for (int k = 0; k < 8; ++k) r.SetHeatInputFloat(hi, k, nv);
  return r;
}

CurrentValues CurrentValues::NoValue() {
  CurrentValues r;
  for (int a = 0; a < kArrayCount; ++a)
    for (int ch = 0; ch < kChannelCount; ++ch) PutLe32(&r.bytes[ArrayField(a, ch)], kNoValueBits32);
  for (size_t g : kHeatGroupOffset)
    for (size_t hi = 0; hi < kHeatInputMax; ++hi) PutLe32(&r.bytes[g + 4 * hi], kNoValueBits32);
  return r;
}

namespace {

template <typename Block>
double TotalAt(const Block& b, size_t base, size_t stride, int item, int items, int k, int ks) {
  if (item < 0 || item >= items || k < 0 || k >= ks)
    return std::numeric_limits<double>::quiet_NaN();
  return b.F64(base + stride * static_cast<size_t>(item) + 8 * static_cast<size_t>(k));
}
template <typename Block>
void SetTotalAt(Block& b, size_t base, size_t stride, int item, int items, int k, int ks,
                double v) {
  if (item < 0 || item >= items || k < 0 || k >= ks) return;
  b.SetF64(base + stride * static_cast<size_t>(item) + 8 * static_cast<size_t>(k), v);
}

template <typename Block>
void MarkTotals(Block& b) {
  const double nv = NoValue64();
  for (int ch = 0; ch < kChannelCount; ++ch)
    for (int k = 0; k < 2; ++k) b.SetChannelTotal(ch, k, nv);
  for (int hi = 0; hi < kHeatInputMax; ++hi)
    for (int k = 0; k < 4; ++k) b.SetHeatInputTotal(hi, k, nv);
}

}  // namespace

double TotalsArchiveRecord::ChannelTotal(int ch, int k) const {
  return TotalAt(*this, kChannelOffset, kChannelStride, ch, kChannelCount, k, 2);
}
double TotalsArchiveRecord::HeatInputTotal(int hi, int k) const {
  return TotalAt(*this, kHeatInputOffset, kHeatInputStride, hi, kHeatInputMax, k, 4);
}
void TotalsArchiveRecord::SetChannelTotal(int ch, int k, double v) {
  SetTotalAt(*this, kChannelOffset, kChannelStride, ch, kChannelCount, k, 2, v);
}
void TotalsArchiveRecord::SetHeatInputTotal(int hi, int k, double v) {
  SetTotalAt(*this, kHeatInputOffset, kHeatInputStride, hi, kHeatInputMax, k, 4, v);
}
TotalsArchiveRecord TotalsArchiveRecord::NoValue() {
  TotalsArchiveRecord r;
  MarkTotals(r);
  return r;
}

double CurrentTotals::ChannelTotal(int ch, int k) const {
  return TotalAt(*this, kChannelOffset, kChannelStride, ch, kChannelCount, k, 2);
}
double CurrentTotals::HeatInputTotal(int hi, int k) const {
  return TotalAt(*this, kHeatInputOffset, kHeatInputStride, hi, kHeatInputMax, k, 4);
}
void CurrentTotals::SetChannelTotal(int ch, int k, double v) {
  SetTotalAt(*this, kChannelOffset, kChannelStride, ch, kChannelCount, k, 2, v);
}
void CurrentTotals::SetHeatInputTotal(int hi, int k, double v) {
  SetTotalAt(*this, kHeatInputOffset, kHeatInputStride, hi, kHeatInputMax, k, 4, v);
}
CurrentTotals CurrentTotals::NoValue() {
  CurrentTotals r;
  MarkTotals(r);
  return r;
}

// --- Conversions, from the record kinds' forms -------------------------------
//
// The same pairs drive both directions, so the expansion and the compaction
// can never disagree.

namespace {

// Largest compact form of any record kind, rounded up.
constexpr size_t kCompactScratch = 256;

constexpr bool FitsBothForms(const RecordForms& f) {
  for (const FieldPair& p : f.pairs)
    if (p.compact + p.length > f.compact.length || p.full + p.length > f.full.length) return false;
  return f.compact.length <= kCompactScratch && f.CompactLength(0xFFFF) == f.compact.length &&
         f.FullLength(0xFFFF) == f.full.length;
}
static_assert(FitsBothForms(kArchiveForms));
static_assert(FitsBothForms(kTotalsArchiveForms));
static_assert(FitsBothForms(kCurrentForms));
static_assert(FitsBothForms(kCurrentTotalsForms));
static_assert(FitsBothForms(kAdjustmentForms));

void ZeroAt(std::span<uint8_t> s, int off) {
  if (off >= 0 && static_cast<size_t>(off) < s.size()) s[static_cast<size_t>(off)] = 0;
}

}  // namespace

void ExpandForms(const RecordForms& forms, std::span<const uint8_t> compact,
                 std::span<uint8_t> full) {
  uint8_t src[kCompactScratch] = {};
  std::memcpy(src, compact.data(), std::min(compact.size(), kCompactScratch));
  for (const FieldPair& p : forms.pairs) {
    if (p.compact + p.length > kCompactScratch || p.full + p.length > full.size()) continue;
    std::memcpy(full.data() + p.full, src + p.compact, p.length);
  }
  ZeroAt(full, forms.fullClearedByte);
}

void CompactForms(const RecordForms& forms, std::span<const uint8_t> full,
                  std::span<uint8_t> compact) {
  uint8_t dst[kCompactScratch] = {};
  const size_t keep = std::min(compact.size(), kCompactScratch);
  std::memcpy(dst, compact.data(), keep);
  for (const FieldPair& p : forms.pairs) {
    if (p.compact + p.length > kCompactScratch || p.full + p.length > full.size()) continue;
    std::memcpy(dst + p.compact, full.data() + p.full, p.length);
  }
  std::memcpy(compact.data(), dst, keep);
  ZeroAt(compact, forms.compactClearedByte);
}

std::array<uint8_t, kArchiveCompactSize> CompactArchive(const ArchiveRecord& full) {
  std::array<uint8_t, kArchiveCompactSize> c{};
  CompactArchive(full, c);
  return c;
}

std::array<uint8_t, kCurrentCompactSize> CompactCurrent(const CurrentValues& full) {
  std::array<uint8_t, kCurrentCompactSize> c{};
  CompactCurrent(full, c);
  return c;
}

ArchiveRecord ExpandArchive(std::span<const uint8_t> compact) {
  ArchiveRecord r;
  ExpandArchive(compact, r);
  return r;
}

CurrentValues ExpandCurrent(std::span<const uint8_t> compact) {
  CurrentValues r;
  ExpandCurrent(compact, r);
  return r;
}

}  // namespace zr3
