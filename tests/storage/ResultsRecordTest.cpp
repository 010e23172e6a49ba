// The verification record: hex text both ways, compact-platform storage
// forms, the fault word of a test point.
#include <gtest/gtest.h>

#include <cctype>

#include <cmath>
#include <cstring>
#include <random>

#include "model/DeviceImage.h"
#include "storage/ResultsRecord.h"
#include "storage/ResultsSchema.h"

namespace zr3 {
namespace {

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

template <size_t N>
void Fill(std::array<uint8_t, N>& a, uint32_t seed) {
  std::mt19937 gen(seed);
  for (auto& b : a) b = static_cast<uint8_t>(gen());
}

// Found by fuzzing the import of damaged legacy files: a date cell holding
// NaN or a huge value overflowed the conversion (undefined behaviour).
TEST(OleDateTest, DatesOutsideJetsRangeReadAsTheZeroDate) {
  const struct {
    double days;
    const char* text;
  } cases[] = {
      {0.0, "1899-12-30 00:00:00"},           {1.5, "1899-12-31 12:00:00"},
      {-1.25, "1899-12-29 06:00:00"},         {45000.0, "2023-03-15 00:00:00"},
      {std::nan(""), results::kZeroDateText}, {INFINITY, results::kZeroDateText},
      {-INFINITY, results::kZeroDateText},    {1e300, results::kZeroDateText},
      {-1e300, results::kZeroDateText},       {3e6, results::kZeroDateText},
  };
  for (const auto& c : cases)
    EXPECT_EQ(results::DateText(results::FromOleDate(c.days)), c.text) << c.days;
}

TEST(HexTextTest, EncodesUpperCaseHighNibbleFirst) {
  const uint8_t bytes[] = {0x00, 0x01, 0x7F, 0xA0, 0xFF, 0x3c};
  EXPECT_EQ(ToHexText(bytes, sizeof bytes), "00017FA0FF3C");
  EXPECT_EQ(ToHexText(bytes, 0), "");
}

TEST(HexTextTest, DecodesAndStopsAtTheTargetSize) {
  struct Case {
    const char* text;
    size_t capacity;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {"00017FA0FF3C", 6, {0x00, 0x01, 0x7F, 0xA0, 0xFF, 0x3C}},
      {"a0ff3c", 3, {0xA0, 0xFF, 0x3C}},  // lower case accepted
      {"0102030405", 2, {0x01, 0x02}},    // longer text: target size wins
      {"0102XY", 2, {0x01, 0x02}},        // characters past the target are not decoded
      {"", 4, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.capacity, 0xEE);
    size_t n = 99;
    ASSERT_TRUE(FromHexText(c.text, out.data(), out.size(), &n)) << c.text;
    EXPECT_EQ(n, c.want.size()) << c.text;
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], c.want[i]) << c.text << " " << i;
    for (size_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << c.text;
  }
}

TEST(HexTextTest, MalformedTextIsRefusedAndLeavesTheTarget) {
  const char* cases[] = {"0", "ABC", "0G", "12 4", "0x12", "12-3", "1\n", "ZZ", "\xD0\x90\xD0\x91"};
  for (const char* text : cases) {
    std::array<uint8_t, 4> out;
    out.fill(0xEE);
    size_t n = 99;
    EXPECT_FALSE(FromHexText(text, out.data(), out.size(), &n)) << text;
    EXPECT_EQ(n, 0u);
    for (uint8_t b : out) EXPECT_EQ(b, 0xEE) << text;
  }
  // An embedded NUL is not a digit either.
  std::array<uint8_t, 2> out{};
  EXPECT_FALSE(FromHexText(std::string_view("00\0"
                                            "0",
                                            4),
                           out.data(), out.size()));
  // Every character that is no digit, at every place of a longer cell
  // (blocks are decoded several characters at a time).
  std::array<uint8_t, 256> all;
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  const std::string sound = ToHexText(all);
  int refused = 0;
  for (int c = 0; c < 256; ++c) {
    if (std::isxdigit(c)) continue;
    for (size_t at = 0; at < 24; ++at) {
      std::string text = sound;
      text[at * 7 % text.size()] = static_cast<char>(c);
      std::array<uint8_t, 256> back{};
      refused += !FromHexText(text, back.data(), back.size());
    }
  }
  EXPECT_EQ(refused, (256 - 22) * 24);
}

TEST(HexTextTest, RoundTripOfEveryByte) {
  std::array<uint8_t, 256> all;
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  const std::string hex = ToHexText(all);
  ASSERT_EQ(hex.size(), 512u);
  std::array<uint8_t, 256> back{};
  ASSERT_TRUE(FromHexText(hex, back.data(), back.size()));
  EXPECT_EQ(back, all);
}

ResultsRecord RecordOnPlatform(uint16_t platform, uint32_t seed) {
  ResultsRecord r;
  r.version.SetDeviceType(5890);
  r.version.SetModelCode(3);
  r.version.SetSerialNumber(20123456);
  r.version.SetPlatformWord(platform);
  r.version.SetFirmware(0x0205);
  Fill(r.calibration, seed + 10);
  Fill(r.calibrationFull, seed + 11);
  if (IsCompactPlatformWord(platform)) {
    // What the device delivers: full blocks expanded from compact reads.
    for (int i = 0; i < 2; ++i) {
      std::array<uint8_t, kArchiveCompactSize> a;
      std::array<uint8_t, kCurrentCompactSize> c;
      Fill(a, seed + i);
      Fill(c, seed + 20 + i);
      r.archive[i] = ExpandArchive(a);
      r.current[i] = ExpandCurrent(c);
    }
  } else {
    for (int i = 0; i < 2; ++i) {
      Fill(r.archive[i].bytes, seed + i);
      Fill(r.current[i].bytes, seed + 20 + i);
    }
  }
  return r;
}

// Write and read the block columns as the results file holds them.
ResultsRecord ThroughColumns(const ResultsRecord& r) {
  ResultsRecord back;
  EXPECT_TRUE(back.SetVersionFromHex(r.VersionHex()));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(back.SetArchiveFromHex(i, r.ArchiveHex(i)));
    EXPECT_TRUE(back.SetCurrentFromHex(i, r.CurrentHex(i)));
  }
  EXPECT_TRUE(back.SetCalibrationFromHex(r.CalibrationHex()));
  return back;
}

TEST(ResultsRecordTest, StoredLengthsFollowThePlatform) {
  struct Case {
    uint16_t platform;
    size_t archive, current, calibration;
  };
  const Case cases[] = {{0x0200, 444, 444, 512},
                        {0x04FF, 444, 444, 512},
                        {0x0500, 572, 556, 588},
                        {0x0502, 572, 556, 588}};
  for (const Case& c : cases) {
    const ResultsRecord r = RecordOnPlatform(c.platform, 1);
    EXPECT_EQ(r.VersionHex().size(), 76u);
    EXPECT_EQ(r.ArchiveHex(0).size(), c.archive) << std::hex << c.platform;
    EXPECT_EQ(r.ArchiveHex(1).size(), c.archive);
    EXPECT_EQ(r.CurrentHex(0).size(), c.current);
    EXPECT_EQ(r.CalibrationHex().size(), c.calibration);
    // The production database always takes the full forms.
    EXPECT_EQ(r.ArchiveFullHex(0).size(), 572u);
    EXPECT_EQ(r.CurrentFullHex(1).size(), 556u);
  }
}

TEST(ResultsRecordTest, FullPlatformRecordSurvivesTheColumnsExactly) {
  const ResultsRecord r = RecordOnPlatform(0x0502, 7);
  const ResultsRecord back = ThroughColumns(r);
  EXPECT_EQ(back.version, r.version);
  EXPECT_EQ(back.archive, r.archive);
  EXPECT_EQ(back.current, r.current);
  EXPECT_EQ(back.calibrationFull, r.calibrationFull);
}

// A compact record comes back equal apart from the byte the current
// compaction zeroes (compact 6+175, which feeds full byte 6+209).
TEST(ResultsRecordTest, CompactPlatformRecordSurvivesTheColumns) {
  ResultsRecord r = RecordOnPlatform(0x0300, 9);
  const ResultsRecord back = ThroughColumns(r);
  EXPECT_EQ(back.archive, r.archive);
  EXPECT_EQ(back.calibration, r.calibration);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(back.current[i].U8(6 + 209), 0);
    r.current[i].SetU8(6 + 209, 0);
  }
  EXPECT_EQ(back.current, r.current);
}

TEST(ResultsRecordTest, StoredTextLengthDecidesCompactOrFull) {
  // 444 characters are a compact block even in a full-platform record.
  std::array<uint8_t, kArchiveCompactSize> compact;
  Fill(compact, 3);
  ResultsRecord r;
  r.version.SetPlatformWord(0x0500);
  ASSERT_TRUE(r.SetArchiveFromHex(0, ToHexText(compact)));
  EXPECT_EQ(r.archive[0], ExpandArchive(compact));
  EXPECT_EQ(Bits(r.archive[0].T(6)), kNoValueBits32);
  EXPECT_EQ(Bits(r.archive[0].Qtv(2)), kNoValueBits32);

  // 572 characters are copied as they are, even in a compact-platform record.
  std::array<uint8_t, kArchiveFullSize> full;
  Fill(full, 4);
  r.version.SetPlatformWord(0x0200);
  ASSERT_TRUE(r.SetArchiveFromHex(1, ToHexText(full)));
  EXPECT_EQ(r.archive[1].bytes, full);

  // 558 characters (279 bytes) are still compact; 560 (280 bytes) full.
  std::array<uint8_t, 280> b280;
  Fill(b280, 5);
  ASSERT_TRUE(r.SetArchiveFromHex(0, ToHexText(b280.data(), 279)));
  EXPECT_TRUE(std::isnan(r.archive[0].T(6)));
  ASSERT_TRUE(r.SetArchiveFromHex(0, ToHexText(b280)));
  EXPECT_EQ(std::memcmp(r.archive[0].data(), b280.data(), 280), 0);
  EXPECT_EQ(r.archive[0].U32(282), 0u);  // rest of a short full block is zero

  // Current values: fewer than 278 bytes means compact.
  std::array<uint8_t, kCurrentFullSize> cur;
  Fill(cur, 6);
  ASSERT_TRUE(r.SetCurrentFromHex(0, ToHexText(cur)));
  EXPECT_EQ(r.current[0].bytes, cur);
  ASSERT_TRUE(r.SetCurrentFromHex(0, ToHexText(cur.data(), 277)));
  EXPECT_EQ(Bits(r.current[0].P(6)), kNoValueBits32);
}

TEST(ResultsRecordTest, MalformedColumnIsRefusedAndLeavesTheRecord) {
  const ResultsRecord original = RecordOnPlatform(0x0500, 2);
  ResultsRecord r = original;
  std::string bad = r.ArchiveHex(0);
  bad[100] = 'X';
  EXPECT_FALSE(r.SetArchiveFromHex(0, bad));
  EXPECT_FALSE(r.SetCurrentFromHex(1, r.CurrentHex(1).substr(1)));  // odd length
  EXPECT_FALSE(r.SetVersionFromHex("12345"));
  EXPECT_FALSE(r.SetCalibrationFromHex("GG"));
  EXPECT_EQ(r, original);
}

TEST(ResultsRecordTest, VersionFromHexStartsFromZero) {
  ResultsRecord r;
  r.version.SetPlatformWord(0x0502);
  r.version.SetSerialNumber(1);
  // A short VersionInfo text fills only its bytes; the rest is zero.
  ASSERT_TRUE(r.SetVersionFromHex("0217"));
  EXPECT_EQ(r.DeviceType(), 5890);
  EXPECT_EQ(r.Serial(), 0u);
  EXPECT_TRUE(r.IsCompactPlatform());
}

TEST(ResultsRecordTest, FaultWordOfPointIsWord4OfItsCurrentBlock) {
  ResultsRecord r;
  r.current[0].SetU8(4, 0x05);
  r.current[0].SetU8(5, 0x80);
  r.current[1].SetU8(4, 0x10);
  EXPECT_EQ(FaultWordOfPoint(r, 1), 0x8005);
  EXPECT_EQ(FaultWordOfPoint(r, 2), 0x0010);
  EXPECT_EQ(FaultWordOfPoint(r, 0), 0);
  EXPECT_EQ(FaultWordOfPoint(r, 3), 0);
  SetFaultWordOfPoint(r, 2, 0x0004);
  EXPECT_EQ(r.current[1].FaultWord(), 0x0004);
  EXPECT_EQ(r.current[1].U8(4), 0x04);
  // A model without pressure inputs leaves current block 2 empty.
  ResultsRecord empty;
  EXPECT_EQ(FaultWordOfPoint(empty, 2), 0);
}

TEST(ResultsRecordTest, TakesIdentificationAndCalibrationFromTheImage) {
  DeviceImage img;
  VersionBlock v;
  v.SetSerialNumber(30000001);
  v.SetPlatformWord(0x0500);
  img.SetMapVersion(v);
  img.TakeIdentification();
  img.calibrationFull[0] = 0x42;
  img.checksumLength = 294;
  img.checksum = 0xBEEF;
  ResultsRecord r;
  r.TakeDevice(img);
  EXPECT_EQ(r.Serial(), 30000001u);
  EXPECT_FALSE(r.IsCompactPlatform());
  EXPECT_EQ(r.calibrationFull[0], 0x42);
  EXPECT_EQ(r.calibrationLength, 294);
  EXPECT_EQ(r.calibrationCrc, 0xBEEF);
}

}  // namespace
}  // namespace zr3
