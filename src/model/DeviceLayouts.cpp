#include "model/DeviceLayouts.h"

#include <algorithm>
#include <vector>

namespace zr3 {

size_t ArchiveCompactLength(uint16_t fw) {
  if (fw <= 0x01FF) return 206;
  if (fw <= 0x0202) return 208;
  if (fw <= 0x0407) return 218;
  return 222;
}
size_t ArchiveFullLength(uint16_t fw) { return fw > 0x0500 ? 286 : 280; }
size_t TotalsArchiveCompactLength(uint16_t fw) {
  if (fw <= 0x0202) return 220;
  if (fw <= 0x0407) return 232;
  return 240;
}
size_t TotalsArchiveFullLength(uint16_t fw) { return fw > 0x0500 ? 320 : 312; }
size_t CurrentCompactLength(uint16_t fw) { return fw >= 0x0200 ? 222 : 220; }
size_t CurrentTotalsFullLength(uint16_t fw) { return fw >= 0x0501 ? 322 : 314; }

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
  if (item < 0 || item >= items || k < 0 || k >= ks) return std::numeric_limits<double>::quiet_NaN();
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

// --- Conversion tables ------------------------------------------------------
//
// One list of (compact offset, full offset, length) per record kind, in the
// order the fields are copied. The same list drives both directions, so the
// expansion and the compaction can never disagree.

namespace {

struct Pair {
  uint16_t compact;
  uint16_t full;
  uint16_t length;
};
using PairList = std::vector<Pair>;

const PairList& ArchivePairs() {
  static const PairList pairs = [] {
    PairList p{{0, 0, 4}, {4, 4, 6 * 16}, {176, 228, 6}, {100, 116, 2 * 36},
               {182, 236, 2}, {184, 238, 2}, {198, 254, 4}, {202, 258, 4},
               {210, 270, 2}, {212, 272, 2}, {172, 224, 4}, {186, 242, 1}};
    for (uint16_t k = 0; k < 5; ++k) p.push_back({uint16_t(188 + 2 * k), uint16_t(244 + 2 * k), 2});
    p.insert(p.end(), {{206, 266, 2}, {208, 268, 2}, {214, 284, 2}, {218, 280, 4}});
    return p;
  }();
  return pairs;
}

const PairList& TotalsArchivePairs() {
  static const PairList pairs = [] {
    PairList p{{0, 0, 4}, {4, 4, 6 * 16}, {100, 116, 2 * 46}, {212, 274, 4}, {216, 278, 4},
               {224, 290, 2}, {226, 292, 2}};
    for (uint16_t k = 0; k < 5; ++k) p.push_back({uint16_t(192 + 4 * k), uint16_t(254 + 4 * k), 4});
    p.insert(p.end(), {{220, 286, 2}, {222, 288, 2}, {228, 296, 2}, {232, 312, 4}, {236, 316, 4}});
    return p;
  }();
  return pairs;
}

const PairList& CurrentPairs() {
  static const PairList pairs = [] {
    PairList p{{0, 0, 4}, {4, 4, 2}};
    for (uint16_t a = 0; a < 6; ++a) p.push_back({uint16_t(6 + 24 * a), uint16_t(6 + 28 * a), 24});
    p.push_back({6 + 164, 6 + 196, 6});
    for (uint16_t i = 0; i < 3; ++i) {
      const uint16_t o = 4 * i;
      p.insert(p.end(), {{uint16_t(6 + 144 + o), uint16_t(6 + 168 + o), 4},
                         {uint16_t(6 + 152 + o), uint16_t(6 + 180 + o), 4},
                         {uint16_t(6 + 180 + o), uint16_t(6 + 216 + o), 4},
                         {uint16_t(6 + 188 + o), uint16_t(6 + 228 + o), 4},
                         {uint16_t(6 + 196 + o), uint16_t(6 + 240 + o), 4},
                         {uint16_t(6 + 204 + o), uint16_t(6 + 252 + o), 4}});
    }
    for (uint16_t i = 0; i < 3; ++i)
      p.push_back({uint16_t(6 + 170 + 2 * i), uint16_t(6 + 204 + 2 * i), 2});
    p.insert(p.end(), {{6 + 160, 6 + 192, 4}, {6 + 174, 6 + 210, 1}, {6 + 176, 6 + 212, 2},
                       {6 + 178, 6 + 214, 2}, {218, 274, 2}, {220, 276, 2}});
    return p;
  }();
  return pairs;
}

const PairList& CurrentTotalsPairs() {
  static const PairList pairs = [] {
    PairList p{{0, 0, 4}, {4, 4, 2}, {6, 6, 6 * 16}, {102, 118, 2 * 46}, {214, 276, 4},
               {218, 280, 4}};
    for (uint16_t k = 0; k < 5; ++k) p.push_back({uint16_t(194 + 4 * k), uint16_t(256 + 4 * k), 4});
    return p;
  }();
  return pairs;
}

const PairList& AdjustmentPairs() {
  static const PairList pairs{{0, 0, 20},    {20, 28, 24},   {44, 60, 28},
                              {72, 92, 28},  {100, 124, 10}, {110, 138, 12},
                              {122, 154, 4}, {126, 158, 6},  {132, 184, 12}};
  return pairs;
}

// Largest compact form of any record kind, rounded up.
constexpr size_t kCompactScratch = 256;

void Expand(const PairList& pairs, std::span<const uint8_t> compact, uint8_t* full,
            size_t fullSize) {
  uint8_t src[kCompactScratch] = {};
  std::memcpy(src, compact.data(), std::min(compact.size(), kCompactScratch));
  for (const Pair& p : pairs) {
    if (p.compact + p.length > kCompactScratch || p.full + p.length > fullSize) continue;
    std::memcpy(full + p.full, src + p.compact, p.length);
  }
}

void Compact(const PairList& pairs, const uint8_t* full, size_t fullSize,
             std::span<uint8_t> compact) {
  uint8_t dst[kCompactScratch] = {};
  const size_t keep = std::min(compact.size(), kCompactScratch);
  std::memcpy(dst, compact.data(), keep);
  for (const Pair& p : pairs) {
    if (p.compact + p.length > kCompactScratch || p.full + p.length > fullSize) continue;
    std::memcpy(dst + p.compact, full + p.full, p.length);
  }
  std::memcpy(compact.data(), dst, keep);
}

void ZeroAt(std::span<uint8_t> s, size_t off) {
  if (off < s.size()) s[off] = 0;
}

}  // namespace

void ExpandArchive(std::span<const uint8_t> compact, ArchiveRecord& full) {
  full = ArchiveRecord::NoValue();
  Expand(ArchivePairs(), compact, full.data(), full.size());
}

void CompactArchive(const ArchiveRecord& full, std::span<uint8_t> compact) {
  Compact(ArchivePairs(), full.data(), full.size(), compact);
  ZeroAt(compact, 187);
}

void ExpandTotalsArchive(std::span<const uint8_t> compact, TotalsArchiveRecord& full) {
  full = TotalsArchiveRecord::NoValue();
  Expand(TotalsArchivePairs(), compact, full.data(), full.size());
}

void CompactTotalsArchive(const TotalsArchiveRecord& full, std::span<uint8_t> compact) {
  Compact(TotalsArchivePairs(), full.data(), full.size(), compact);
}

void ExpandCurrent(std::span<const uint8_t> compact, CurrentValues& full) {
  full = CurrentValues::NoValue();
  Expand(CurrentPairs(), compact, full.data(), full.size());
  full.SetU8(6 + 203, 0);
}

void CompactCurrent(const CurrentValues& full, std::span<uint8_t> compact) {
  Compact(CurrentPairs(), full.data(), full.size(), compact);
  ZeroAt(compact, 6 + 175);
}

void ExpandCurrentTotals(std::span<const uint8_t> compact, CurrentTotals& full) {
  full = CurrentTotals::NoValue();
  Expand(CurrentTotalsPairs(), compact, full.data(), full.size());
}

void CompactCurrentTotals(const CurrentTotals& full, std::span<uint8_t> compact) {
  Compact(CurrentTotalsPairs(), full.data(), full.size(), compact);
}

void ExpandAdjustment(std::span<const uint8_t> compact, AdjustmentBlock& full) {
  full = AdjustmentBlock{};
  Expand(AdjustmentPairs(), compact, full.data(), full.size());
}

void CompactAdjustment(const AdjustmentBlock& full, std::span<uint8_t> compact) {
  Compact(AdjustmentPairs(), full.data(), full.size(), compact);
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
