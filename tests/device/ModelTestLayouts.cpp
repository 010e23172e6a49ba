// Device data model: version block, map regions, record lengths, the
// compact <-> full conversions and the no-value mark.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "model/DeviceImage.h"
#include "model/DeviceLayouts.h"

namespace zr3 {
namespace {

// Copies the bit pattern out with memcpy, so that tests can compare NaN values. A NaN never equals
// itself under ==, and isnan alone could not tell the no-value mark from another NaN.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
// The 64-bit overload. The argument type picks the width, so a float has to be cast to double to
// be checked against a 64-bit pattern.
uint64_t Bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

// Fills an array from a seeded mt19937. The standard fixes that generator's sequence, so a seed
// gives the same bytes on each run and platform. Zero bytes can occur, so a caller that needs
// nonzero data has to force it.
template <size_t N>
std::array<uint8_t, N> RandomBytes(uint32_t seed) {
  std::mt19937 gen(seed);
  std::array<uint8_t, N> a{};
  for (auto& b : a) b = static_cast<uint8_t>(gen() & 0xFF);
  return a;
}

TEST(VersionBlockTest, HandBuiltBlockDecodesToItsWords) {
  const uint8_t raw[38] = {0x02, 0x17,                                // device type 5890
                           0x05, 0x01,                                // short software version 1.5
                           0x00, 0x02,                                // hardware 2.0
                           0xEF, 0xBE,                                // software checksum
                           0x04, 0x00,                                // model code 4
                           0x4E, 0x61, 0xBC, 0x00,                    // serial 12345678
                           0,    0,    0,    0,    0, 0, 0x05, 0x02,  // firmware 2.05
                           0x02, 0x05,                                // platform 0x0502
                           0,    0,    0,    0,    0, 0, 0,    0,    0, 0, 0, 0, 0, 0xAA};
  VersionBlock v;
  std::memcpy(v.data(), raw, 38);
  EXPECT_EQ(v.DeviceType(), kZr3DeviceType);
  EXPECT_EQ(v.SoftwareVersion(), 0x0105);
  EXPECT_EQ(v.HardwareVersion(), 0x0200);
  EXPECT_EQ(v.SoftwareChecksum(), 0xBEEF);
  EXPECT_EQ(v.ModelCode(), 4);
  EXPECT_EQ(v.SerialNumber(), 12345678u);
  EXPECT_EQ(v.Firmware(), 0x0205);
  EXPECT_EQ(v.PlatformWord(), 0x0502);
  EXPECT_FALSE(v.IsCompactPlatform());

  // The setters produce the same bytes.
  VersionBlock w;
  w.SetDeviceType(5890);
  w.SetSoftwareVersion(0x0105);
  w.SetHardwareVersion(0x0200);
  w.SetSoftwareChecksum(0xBEEF);
  w.SetModelCode(4);
  w.SetSerialNumber(12345678);
  w.SetFirmware(0x0205);
  w.SetPlatformWord(0x0502);
  w.SetU8(37, 0xAA);
  EXPECT_EQ(w, v);
}

// The compact platform ends just below 0x0500. The values on both sides of the limit, 0x04FF and
// 0x0500, pin the comparison down exactly.
TEST(VersionBlockTest, PlatformBoundary) {
  for (auto [word, compact] : std::vector<std::pair<uint16_t, bool>>{
           {0x0000, true}, {0x0200, true}, {0x04FF, true}, {0x0500, false}, {0x0502, false}}) {
    VersionBlock v;
    v.SetPlatformWord(word);
    EXPECT_EQ(v.IsCompactPlatform(), compact) << std::hex << word;
  }
}

// Each field is first given a value that differs from its cleared state, so a field that Clear
// misses shows up. The cleared identification is not all zeros: model 3, hardware 0x0200 and
// platform 0x0200.
TEST(DeviceImageTest, ClearedImageIsModel3CompactUntilVersionRead) {
  DeviceImage img;
  img.map[100] = 7;
  img.deviceText = "АВ 2.0 ПВ 1.5";
  img.checksumLength = 240;
  img.checksum = 0x1234;
  img.calibration[5] = 1;
  img.calibrationFull[5] = 1;
  // Model 5 and a non-compact platform are set here so that the defaults read after Clear cannot
  // be leftovers.
  img.identification.SetModelCode(5);
  img.identification.SetPlatformWord(0x0502);
  img.Clear();
  EXPECT_EQ(img.ModelCode(), 3);
  EXPECT_EQ(img.HardwareVersion(), 0x0200);
  EXPECT_EQ(img.PlatformWord(), 0x0200);
  EXPECT_TRUE(img.IsCompactPlatform());
  EXPECT_EQ(img.SerialNumber(), 0u);
  EXPECT_EQ(img.map[100], 0);
  EXPECT_TRUE(img.deviceText.empty());
  EXPECT_EQ(img.checksumLength, 0u);
  EXPECT_EQ(img.checksum, 0);
  EXPECT_EQ(img.calibration[5], 0);
  EXPECT_EQ(img.calibrationFull[5], 0);

  VersionBlock v;
  v.SetModelCode(1);
  v.SetPlatformWord(0x0500);
  img.SetMapVersion(v);
  // The getters are asked only after the block has been stored and then taken as the
  // identification. They must now answer from it, with model 1 and platform 0x0500, and no longer
  // from the cleared defaults.
  img.TakeIdentification();
  EXPECT_EQ(img.ModelCode(), 1);
  EXPECT_FALSE(img.IsCompactPlatform());
}

TEST(DeviceImageTest, RegionsMatchTheirRegistersAndFitTheMap) {
  struct Case {
    MapRegion r;
    uint16_t reg;
    size_t clearedBeforeRead;
  };
  const size_t C = kCompactReadClearSize, F = kFullReadClearSize;
  const Case cases[] = {
      {kVersionRegion, 0, 38},
      {kRequestRegion, 99, 12},
      {kServiceCommandRegion, 2665, 8},
      {kTuneRegion, 2669, 8},
      {kArchiveCompactRegion, 2740, C},
      {kTotalsArchiveCompactRegion, 2868, C},
      {kCurrentTotalsCompactRegion, 3412, C},
      {kCurrentCompactRegion, 3540, C},
      {kFlashRecordRegion, 3668, 256},
      {kAdjustmentCompactRegion, 4057, 232},
      {kArchiveFullRegion, 7048, F},
      {kTotalsArchiveFullRegion, 7304, F},
      {kCurrentTotalsFullRegion, 7560, F},
      {kCurrentFullRegion, 7816, F},
      {kAdjustmentFullRegion, 8072, 264},
      {kCalibrationRegion, 8716, 294},
  };
  DeviceImage img;
  for (const Case& c : cases) {
    EXPECT_EQ(c.r.Register(), c.reg);
    EXPECT_EQ(img.Region(c.r).size(), c.r.length) << c.reg;
    // The clear before a read stays inside the map and never reaches the
    // next region that a read of another kind fills.
    EXPECT_LE(c.r.offset + c.clearedBeforeRead, kDeviceMapSize) << c.reg;
    for (const Case& other : cases) {
      if (other.r.offset > c.r.offset) {
        EXPECT_LE(c.r.offset + c.clearedBeforeRead, other.r.offset) << c.reg << " " << other.reg;
      }
    }
  }
  EXPECT_TRUE(img.Bytes(kDeviceMapSize - 1, 2).empty());
  img.ClearBytes(kDeviceMapSize - 4, 100);  // clipped, no overrun

  img.map[2 * 2665] = 0xA4;
  img.map[2 * 2665 + 1] = 0xFF;
  EXPECT_EQ(img.Register(2665), 0xFFA4);
  EXPECT_EQ(img.Command().Code(), -92);
}

// The rows come in pairs on either side of a firmware step, for example 0x0202 and 0x0203, where
// the compact archive grows from 208 to 218 bytes. A threshold moved by one version fails one row
// of its pair.
TEST(DeviceLayoutsTest, LengthsFollowFirmwareThresholds) {
  struct Case {
    size_t (*fn)(uint16_t);
    uint16_t fw;
    size_t len;
  };
  const Case cases[] = {
      {ArchiveCompactLength, 0x01FF, 206},       {ArchiveCompactLength, 0x0200, 208},
      {ArchiveCompactLength, 0x0202, 208},       {ArchiveCompactLength, 0x0203, 218},
      {ArchiveCompactLength, 0x0407, 218},       {ArchiveCompactLength, 0x0408, 222},
      {ArchiveFullLength, 0x0500, 280},          {ArchiveFullLength, 0x0501, 286},
      {TotalsArchiveCompactLength, 0x0202, 220}, {TotalsArchiveCompactLength, 0x0203, 232},
      {TotalsArchiveCompactLength, 0x0407, 232}, {TotalsArchiveCompactLength, 0x0408, 240},
      {TotalsArchiveFullLength, 0x0500, 312},    {TotalsArchiveFullLength, 0x0501, 320},
      {CurrentCompactLength, 0x01FF, 220},       {CurrentCompactLength, 0x0200, 222},
      {CurrentTotalsFullLength, 0x0500, 314},    {CurrentTotalsFullLength, 0x0501, 322},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.fw), c.len) << std::hex << c.fw;
}

// The date goes out as day, month, year since 2000, then hour: 18, 12, 26, 13. Year() adds the
// 2000 back, so 26 returns as 2026.
TEST(DeviceLayoutsTest, RequestAndServiceCommandBytes) {
  const RequestBlock r = RequestBlock::Archive(RequestBlock::kHourly, 2026, 12, 18, 13, 0, 0);
  const std::array<uint8_t, 12> want{18, 12, 26, 13, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(r.bytes, want);
  EXPECT_EQ(r.Year(), 2026);
  EXPECT_EQ(RequestBlock::FlashRecord(2).FlashRecordNumber(), 2);
  // The flash record number is kept in byte 8, which an archive request leaves at zero.
  EXPECT_EQ(RequestBlock::FlashRecord(2).U8(8), 2);
  EXPECT_EQ(RequestBlock::Current().Type(), 4);

  // The code takes two bytes, low byte first, and the time follows from byte 2 as day, month,
  // year, hour, minute, second.
  const ServiceCommand c = ServiceCommand::WithTime(3, 2026, 12, 18, 12, 59, 35);
  const std::array<uint8_t, 8> wantCmd{3, 0, 18, 12, 26, 12, 59, 35};
  EXPECT_EQ(c.bytes, wantCmd);
  // In two's complement 65536 - 101 = 65435 = 0xFF9B, stored low byte first. Code() has to read it
  // back as signed, otherwise lock commands would come out as large positive numbers.
  const std::array<uint8_t, 8> lock{0x9B, 0xFF, 0, 0, 0, 0, 0, 0};  // -101
  EXPECT_EQ(ServiceCommand::Make(-101).bytes, lock);
  EXPECT_EQ(ServiceCommand::Make(-101).Code(), -101);
}

TEST(DeviceLayoutsTest, NoValueMarkPatterns) {
  // The exponent bits are all ones and the fraction 0x700000 is not zero, which makes this a NaN.
  // Its top fraction bit is set, so it is a quiet one. Widening shifts the fraction left by 29
  // bits and gives 0x7FFE000000000000.
  EXPECT_EQ(Bits(NoValue32()), 0x7FF00000u);
  EXPECT_TRUE(std::isnan(NoValue32()));
  EXPECT_EQ(Bits(NoValue64()), 0x7FFE000000000000ull);
  // The 64-bit mark is the 32-bit one widened.
  EXPECT_EQ(Bits(static_cast<double>(NoValue32())), kNoValueBits64);
}

// Valid indexes are channels 0 to 6, heat inputs 0 to 2, value arrays 0 to 5 and heat input words
// 0 and 1. Each call here is one step outside or further. Comparison with a fresh record shows
// that no neighbouring field was hit, and refused reads give NaN for floats and 0 for words.
TEST(DeviceLayoutsTest, AccessorsOutsideTheRecordNeitherReadNorWrite) {
  ArchiveRecord a;
  a.SetT(7, 1.0f);
  a.SetT(-1, 1.0f);
  a.SetHeatInputFloat(3, 0, 1.0f);
  a.SetHeatInputWord(0, 2, 1);
  CurrentValues c;
  c.SetValue(6, 0, 1.0f);
  c.SetHeatValue(0, 3, 1.0f);
  EXPECT_EQ(a, ArchiveRecord{});
  EXPECT_EQ(c, CurrentValues{});
  EXPECT_TRUE(std::isnan(a.T(7)));
  EXPECT_TRUE(std::isnan(c.P(-1)));
  EXPECT_EQ(a.HeatInputWord(5, 0), 0);
  // A float at 284 would need bytes 284 to 287, but the longest full archive length is 286. The
  // 16-bit value at 284 is the last thing that fits.
  EXPECT_TRUE(std::isnan(a.F32(284)));  // would run past the end
}

TEST(ConversionTest, CompactArchiveExpandsWithNoValueInChannel7AndHeatInput3) {
  std::array<uint8_t, kArchiveCompactSize> compact{};
  // Channel k (0..5) t = 10+k, V = 20+k, M = 30+k; heat input h dt = 5+h, Qтв = 1+h.
  for (int k = 0; k < 6; ++k) {
    PutLeF32(&compact[4 + 16 * k + 0], 10.0f + k);
    PutLeF32(&compact[4 + 16 * k + 8], 20.0f + k);
    PutLeF32(&compact[4 + 16 * k + 12], 30.0f + k);
  }
  for (int h = 0; h < 2; ++h) {
    PutLeF32(&compact[100 + 36 * h + 12], 5.0f + h);
    PutLeF32(&compact[100 + 36 * h + 20], 1.0f + h);
    PutLe16(&compact[100 + 36 * h + 32], static_cast<uint16_t>(0x100 + h));
  }
  PutLe32(&compact[0], 0xA1B2C3D4);
  PutLeF32(&compact[172], 32.0f);  // ДП
  PutLe16(&compact[214], 0x5151);
  PutLe32(&compact[218], 0x61626364);
  compact[186] = 0x77;

  const ArchiveRecord full = ExpandArchive(compact);
  EXPECT_EQ(full.U32(0), 0xA1B2C3D4u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(full.T(k), 10.0f + k);
    EXPECT_EQ(full.V(k), 20.0f + k);
    EXPECT_EQ(full.M(k), 30.0f + k);
  }
  for (int h = 0; h < 2; ++h) {
    EXPECT_EQ(full.Dt(h), 5.0f + h);
    EXPECT_EQ(full.Qtv(h), 1.0f + h);
    EXPECT_EQ(full.HeatInputWord(h, 0), 0x100 + h);
  }
  // The full record has room for seven channels and three heat inputs, so this value moves from
  // 172 to 4 + 7 * 16 + 3 * 36 = 224.
  EXPECT_EQ(full.Dp(), 32.0f);
  // The two tail fields change order: the compact word at 214 goes to 284, behind the dword from
  // 218, which goes to 280.
  EXPECT_EQ(full.U16(284), 0x5151);
  EXPECT_EQ(full.U32(280), 0x61626364u);
  EXPECT_EQ(full.U8(242), 0x77);
  // The four floats of channel 7 are compared as raw dwords, because the mark is a NaN and would
  // fail a float comparison even when correct.
  for (size_t f = 0; f < 16; f += 4)
    EXPECT_EQ(full.U32(ArchiveRecord::ChannelField(6, f)), kNoValueBits32) << f;
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Bits(full.HeatInputFloat(2, k)), kNoValueBits32) << k;
  // The 16-bit values of heat input 3 are not floats and stay 0.
  EXPECT_EQ(full.HeatInputWord(2, 0), 0);
}

// Every field of the compact layouts lands where the full layout keeps it.
// The lists are written out from the layout description, independently of
// the conversion tables.
TEST(ConversionTest, EveryCompactFieldLandsAtItsFullOffset) {
  struct Field {
    int compact, full, length;
  };
  std::vector<Field> archive{{0, 0, 4},     {4, 4, 96},    {176, 228, 6}, {100, 116, 72},
                             {182, 236, 2}, {184, 238, 2}, {198, 254, 4}, {202, 258, 4},
                             {210, 270, 2}, {212, 272, 2}, {172, 224, 4}, {186, 242, 1},
                             {188, 244, 2}, {190, 246, 2}, {192, 248, 2}, {194, 250, 2},
                             {196, 252, 2}, {206, 266, 2}, {208, 268, 2}, {214, 284, 2},
                             {218, 280, 4}};
  std::vector<Field> current{{0, 0, 4},
                             {4, 4, 2},
                             {6 + 164, 6 + 196, 6},
                             {6 + 160, 6 + 192, 4},
                             {6 + 174, 6 + 210, 1},
                             {6 + 176, 6 + 212, 2},
                             {6 + 178, 6 + 214, 2},
                             {218, 274, 2},
                             {220, 276, 2}};
  for (int a = 0; a < 6; ++a) current.push_back({6 + 24 * a, 6 + 28 * a, 24});
  for (int i = 0; i < 3; ++i) {
    for (auto [c, f] : std::vector<std::pair<int, int>>{
             {144, 168}, {152, 180}, {180, 216}, {188, 228}, {196, 240}, {204, 252}}) {
      current.push_back({6 + c + 4 * i, 6 + f + 4 * i, 4});
    }
    current.push_back({6 + 170 + 2 * i, 6 + 204 + 2 * i, 2});
  }
  std::vector<Field> totals{{0, 0, 4},     {4, 4, 96},    {100, 116, 92}, {212, 274, 4},
                            {216, 278, 4}, {224, 290, 2}, {226, 292, 2},  {192, 254, 4},
                            {196, 258, 4}, {200, 262, 4}, {204, 266, 4},  {208, 270, 4},
                            {220, 286, 2}, {222, 288, 2}, {228, 296, 2},  {232, 312, 4},
                            {236, 316, 4}};
  std::vector<Field> currentTotals{{0, 0, 4},     {4, 4, 2},     {6, 6, 96},    {102, 118, 92},
                                   {214, 276, 4}, {218, 280, 4}, {194, 256, 4}, {198, 260, 4},
                                   {202, 264, 4}, {206, 268, 4}, {210, 272, 4}};
  std::vector<Field> adjustment{{0, 0, 20},    {20, 28, 24},   {44, 60, 28},
                                {72, 92, 28},  {100, 124, 10}, {110, 138, 12},
                                {122, 154, 4}, {126, 158, 6},  {132, 184, 12}};

  std::array<uint8_t, 256> compact;
  for (int i = 0; i < 256; ++i) compact[i] = static_cast<uint8_t>(i ^ 0x5A);
  ArchiveRecord fa;
  CurrentValues fc;
  TotalsArchiveRecord ft;
  CurrentTotals fct;
  AdjustmentBlock fadj;
  ExpandArchive(std::span(compact.data(), kArchiveCompactSize), fa);
  ExpandCurrent(std::span(compact.data(), kCurrentCompactSize), fc);
  ExpandTotalsArchive(std::span(compact.data(), kTotalsArchiveCompactSize), ft);
  ExpandCurrentTotals(std::span(compact.data(), kCurrentTotalsCompactSize), fct);
  ExpandAdjustment(std::span(compact.data(), kAdjustmentCompactSize), fadj);

  struct Kind {
    const char* name;
    const std::vector<Field>* fields;
    const uint8_t* full;
  };
  for (const Kind& k :
       {Kind{"archive", &archive, fa.data()}, Kind{"current", &current, fc.data()},
        Kind{"totals", &totals, ft.data()}, Kind{"current totals", &currentTotals, fct.data()},
        Kind{"adjustment", &adjustment, fadj.data()}}) {
    for (const Field& f : *k.fields)
      for (int b = 0; b < f.length; ++b)
        EXPECT_EQ(k.full[f.full + b], compact[f.compact + b])
            << k.name << " compact " << f.compact << " -> full " << f.full << " byte " << b;
  }
}

// A short compact read (older firmware) is taken as if padded with zeros.
TEST(ConversionTest, ShortCompactSourceIsZeroPadded) {
  auto compact = RandomBytes<kArchiveCompactSize>(5);
  // 206 bytes is the compact archive length for firmware below 0x0200. The array behind the span
  // still holds random bytes after that, so a conversion that reads past the given length produces
  // a different record.
  const ArchiveRecord whole = ExpandArchive(std::span<const uint8_t>(compact.data(), 206));
  std::array<uint8_t, kArchiveCompactSize> padded{};
  std::memcpy(padded.data(), compact.data(), 206);
  EXPECT_EQ(whole, ExpandArchive(padded));
}

// compact -> full -> compact (into zeros) gives the compact block back, apart
// from the bytes the compaction zeroes or no pair covers.
TEST(ConversionTest, CompactFullCompactRoundTrip) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<uint8_t> (*roundTrip)(const std::vector<uint8_t>&);
    std::set<size_t> lost;
  };
  auto range = [](size_t a, size_t b) {
    std::set<size_t> s;
    for (size_t i = a; i < b; ++i) s.insert(i);
    return s;
  };
  std::set<size_t> totalsLost = {230, 231};
  const Case cases[] = {
      {"archive",
       kArchiveCompactSize,
       [](const std::vector<uint8_t>& c) {
         ArchiveRecord f;
         ExpandArchive(c, f);
         std::vector<uint8_t> out(c.size(), 0);
         CompactArchive(f, out);
         return out;
       },
       {187, 216, 217}},
      {"current",
       kCurrentCompactSize,
       [](const std::vector<uint8_t>& c) {
         CurrentValues f;
         ExpandCurrent(c, f);
         std::vector<uint8_t> out(c.size(), 0);
         CompactCurrent(f, out);
         return out;
       },
       {6 + 175}},
      {"totals archive", kTotalsArchiveCompactSize,
       [](const std::vector<uint8_t>& c) {
         TotalsArchiveRecord f;
         ExpandTotalsArchive(c, f);
         std::vector<uint8_t> out(c.size(), 0);
         CompactTotalsArchive(f, out);
         return out;
       },
       totalsLost},
      {"current totals", kCurrentTotalsCompactSize,
       [](const std::vector<uint8_t>& c) {
         CurrentTotals f;
         ExpandCurrentTotals(c, f);
         std::vector<uint8_t> out(c.size(), 0);
         CompactCurrentTotals(f, out);
         return out;
       },
       range(222, 242)},
      {"adjustment", kAdjustmentCompactSize,
       [](const std::vector<uint8_t>& c) {
         AdjustmentBlock f;
         ExpandAdjustment(c, f);
         std::vector<uint8_t> out(c.size(), 0);
         CompactAdjustment(f, out);
         return out;
       },
       range(144, 232)},
  };
  for (const Case& c : cases) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      std::mt19937 gen(seed);
      std::vector<uint8_t> compact(c.size);
      for (auto& b : compact) b = static_cast<uint8_t>(gen() | 1);  // never 0
      const std::vector<uint8_t> back = c.roundTrip(compact);
      for (size_t i = 0; i < c.size; ++i) {
        if (c.lost.count(i))
          EXPECT_EQ(back[i], 0) << c.name << " byte " << i;
        else
          EXPECT_EQ(back[i], compact[i]) << c.name << " byte " << i;
      }
    }
  }
}

// full -> compact -> full keeps every field the compact form has and marks
// the rest as no value.
TEST(ConversionTest, FullCompactFullKeepsCompactFields) {
  ArchiveRecord a;
  CurrentValues c;
  // All seven channels and three heat inputs are filled, although the compact form has room for
  // fewer, so the marks checked later must have replaced real values.
  for (int ch = 0; ch < 7; ++ch) {
    a.SetT(ch, 60.0f + ch);
    a.SetV(ch, 2.0f * ch);
    for (int arr = 0; arr < 6; ++arr) c.SetValue(arr, ch, arr * 10.0f + ch);
  }
  for (int hi = 0; hi < 3; ++hi) {
    a.SetQ12(hi, 0.5f + hi);
    for (int g = 0; g < 6; ++g) c.SetHeatValue(g, hi, 100.0f + 10 * g + hi);
  }
  a.SetDp(32.0f);
  c.SetFaultWord(0x0004);
  // This word shares compact bytes 220 and 221 with heat value group 5 of heat input 3, set above.
  // The word has to win for the check at the end to pass.
  c.SetU16(276, 0xCAFE);

  const ArchiveRecord a2 = ExpandArchive(CompactArchive(a));
  const CurrentValues c2 = ExpandCurrent(CompactCurrent(c));
  for (int ch = 0; ch < 6; ++ch) {
    EXPECT_EQ(a2.T(ch), a.T(ch));
    EXPECT_EQ(a2.V(ch), a.V(ch));
    EXPECT_EQ(c2.P(ch), c.P(ch));
  }
  EXPECT_EQ(Bits(a2.T(6)), kNoValueBits32);
  EXPECT_EQ(Bits(c2.P(6)), kNoValueBits32);
  EXPECT_EQ(a2.Q12(0), a.Q12(0));
  EXPECT_EQ(a2.Q12(1), a.Q12(1));
  // The compact archive stores two heat inputs without overlap, so the third is lost and comes
  // back as the mark.
  EXPECT_EQ(Bits(a2.Q12(2)), kNoValueBits32);
  EXPECT_EQ(a2.Dp(), 32.0f);
  EXPECT_EQ(c2.FaultWord(), 0x0004);
  EXPECT_EQ(c2.U16(276), 0xCAFE);
  // Heat inputs 1 and 2 of the current values survive where their compact
  // positions are not shared.
  EXPECT_EQ(c2.HeatValue(0, 0), c.HeatValue(0, 0));
  // Group 0 keeps heat inputs 1 and 2 at compact 6+144 and 6+148, which no other field uses. Its
  // third value goes to 6+152, shared with group 1, and is left out of the check.
  EXPECT_EQ(c2.HeatValue(0, 1), c.HeatValue(0, 1));
}

// Where one compact position feeds two full fields, the later pair decides
// what the compaction stores.
TEST(ConversionTest, SharedCompactPositionTakesTheLaterPair) {
  CurrentValues c;
  c.SetHeatValue(1, 0, 1.0f);     // full 6+180 -> compact 6+152 (heat input 1)
  c.SetHeatValue(0, 2, 2.0f);     // full 6+176 -> compact 6+152 (heat input 3), later
  c.SetHeatValue(1, 2, 3.0f);     // full 6+188 -> compact 6+160
  c.SetU32(6 + 192, 0x11223344);  // dword 6+192 -> compact 6+160, later still
  c.SetHeatValue(5, 2, 4.0f);     // full 6+260 -> compact 218..221
  c.SetU16(274, 0xAAAA);          // word 274 -> compact 218, later
  c.SetU16(276, 0xBBBB);          // word 276 -> compact 220, later
  const auto compact = CompactCurrent(c);
  EXPECT_EQ(GetLeF32(&compact[6 + 152]), 2.0f);
  EXPECT_EQ(GetLe32(&compact[6 + 160]), 0x11223344u);
  EXPECT_EQ(GetLe16(&compact[218]), 0xAAAA);
  EXPECT_EQ(GetLe16(&compact[220]), 0xBBBB);
}

TEST(ConversionTest, CompactionLeavesUncoveredDestinationBytes) {
  ArchiveRecord a;
  std::array<uint8_t, kArchiveCompactSize> dest;
  // The fill value differs from 0, which separates bytes the compaction zeroes from bytes it does
  // not touch. A caller that wants zeros in the gaps has to clear the destination first.
  dest.fill(0xEE);
  CompactArchive(a, dest);
  EXPECT_EQ(dest[216], 0xEE);  // no pair covers it
  EXPECT_EQ(dest[187], 0);     // always zeroed
  EXPECT_EQ(dest[0], 0);       // covered, copied from the full record
  // A destination shorter than the compact form is filled only as far as it goes.
  std::array<uint8_t, 10> small;
  small.fill(0xEE);
  // The channel block is one 96-byte pair from offset 4, so a 10-byte destination ends in the
  // middle of it. Byte 9 must still be written: a pair that does not fit is cut short, not
  // skipped.
  CompactArchive(a, small);
  EXPECT_EQ(small[9], 0);
}

TEST(ConversionTest, TotalsExpansionMarks64BitFields) {
  std::array<uint8_t, kTotalsArchiveCompactSize> compact{};
  // Totals are 8-byte doubles, two per channel, so this one lies at 4 + 80 + 8 = 92. The fourth
  // total of heat input 2 lies at 100 + 46 + 24 = 170.
  PutLeF64(&compact[4 + 16 * 5 + 8], 123.5);  // channel 6, second total
  PutLeF64(&compact[100 + 46 + 24], 9.25);    // heat input 2, fourth total
  TotalsArchiveRecord t;
  ExpandTotalsArchive(compact, t);
  EXPECT_EQ(t.ChannelTotal(5, 1), 123.5);
  EXPECT_EQ(t.HeatInputTotal(1, 3), 9.25);
  EXPECT_EQ(Bits(t.ChannelTotal(6, 0)), kNoValueBits64);
  EXPECT_EQ(Bits(t.HeatInputTotal(2, 3)), kNoValueBits64);

  std::array<uint8_t, kCurrentTotalsCompactSize> ccompact{};
  PutLeF64(&ccompact[6], 7.0);
  CurrentTotals ct;
  ExpandCurrentTotals(ccompact, ct);
  EXPECT_EQ(ct.ChannelTotal(0, 0), 7.0);
  EXPECT_EQ(Bits(ct.ChannelTotal(6, 1)), kNoValueBits64);
}

TEST(ConversionTest, AdjustmentFlagsMoveToFullOffset) {
  std::array<uint8_t, kAdjustmentCompactSize> compact{};
  PutLe32(&compact[122], 0x2);
  AdjustmentBlock full;
  ExpandAdjustment(compact, full);
  EXPECT_TRUE(full.CalibrationEnabled());
  EXPECT_EQ(full.U32(0), 0u);  // no no-value mark in the adjustment block

  // The same through the device map, as a compact read is converted.
  DeviceImage img;
  std::copy(compact.begin(), compact.end(), img.Region(kAdjustmentCompactRegion).begin());
  img.ConvertToFull<AdjustmentBlock>();
  EXPECT_EQ(img.AdjustmentFlags(), 0x2u);
  EXPECT_TRUE(img.CalibrationEnabled());
}

TEST(ConversionTest, DeviceMapConversionsMatchTheRecordRoutines) {
  DeviceImage img;
  const auto archive = RandomBytes<kArchiveCompactSize>(11);
  const auto current = RandomBytes<kCurrentCompactSize>(12);
  std::copy(archive.begin(), archive.end(), img.Region(kArchiveCompactRegion).begin());
  std::copy(current.begin(), current.end(), img.Region(kCurrentCompactRegion).begin());
  img.ConvertToFull<ArchiveRecord>();
  img.ConvertToFull<CurrentValues>();
  EXPECT_EQ(img.FullArchive(), ExpandArchive(archive));
  EXPECT_EQ(img.FullCurrent(), ExpandCurrent(current));
}

// A record put into the map as a calculator sends it: the platform's form at
// its region, the firmware's length of it, and nothing left of what the
// region held before.
TEST(ConversionTest, RecordFormInTheMapIsTheFirmwaresLengthOfItsPlatformsForm) {
  ArchiveRecord rec;
  const auto bytes = RandomBytes<kArchiveFullSize>(21);
  std::copy(bytes.begin(), bytes.end(), rec.bytes.begin());
  struct Case {
    bool compact;
    uint16_t firmware;
    size_t sent;
  };
  for (const Case c : {Case{true, 0x0200, 208}, Case{true, 0x0408, 222}, Case{false, 0x0500, 280},
                       Case{false, 0x0501, 286}}) {
    SCOPED_TRACE(c.firmware);
    std::vector<uint8_t> map(kDeviceMapSize, 0xAA);
    const MapRegion region = c.compact ? kArchiveCompactRegion : kArchiveFullRegion;
    PutRecordForm(std::span<uint8_t>(map), &rec, c.compact, c.firmware);
    std::vector<uint8_t> want(region.length, 0);
    if (c.compact) {
      const auto compact = CompactArchive(rec);
      std::copy_n(compact.begin(), c.sent, want.begin());
    } else {
      std::copy_n(rec.bytes.begin(), c.sent, want.begin());
    }
    EXPECT_EQ(std::vector<uint8_t>(map.begin() + region.offset,
                                   map.begin() + region.offset + region.length),
              want);
    EXPECT_EQ(map[region.offset - 1], 0xAA);  // nothing outside the region
    EXPECT_EQ(map[region.offset + region.length], 0xAA);
    PutRecordForm<ArchiveRecord>(std::span<uint8_t>(map), nullptr, c.compact, c.firmware);
    EXPECT_EQ(std::vector<uint8_t>(map.begin() + region.offset,
                                   map.begin() + region.offset + region.length),
              std::vector<uint8_t>(region.length, 0));
  }
}

TEST(DeviceImageTest, DeviceTextIsCutOnACharacterBoundary) {
  DeviceImage img;
  std::string longText(298, 'x');
  // The first byte of П would be byte 299 and its second byte 300. Cutting at the limit would
  // leave half a character, so the whole character is dropped and 298 bytes remain.
  longText += "ПВ";  // 2-byte characters straddle the 299-byte limit
  img.SetDeviceText(longText);
  EXPECT_EQ(img.deviceText, std::string(298, 'x'));
  img.SetDeviceText("АВ 2.0 ПВ 1.5");
  EXPECT_EQ(img.deviceText, "АВ 2.0 ПВ 1.5");
}

}  // namespace
}  // namespace zr3
