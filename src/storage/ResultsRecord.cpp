#include "storage/ResultsRecord.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "model/DeviceImage.h"

namespace zr3 {

std::string ToHexText(const uint8_t* data, size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    // The byte 0x3A gives '3' from its high four bits, then 'A' from its low four.
    s[2 * i] = kDigits[data[i] >> 4];
    s[2 * i + 1] = kDigits[data[i] & 0xF];
  }
  return s;
}

namespace {

// Nibble of each character, 0xFF for a character that is no hex digit.
constexpr std::array<uint8_t, 256> kNibble = [] {
  std::array<uint8_t, 256> t{};
  t.fill(0xFF);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 10);
  return t;
}();

// Eight characters to four bytes at a time (a whole-record search decodes
// hundreds of megabytes of text); false when one of them is no hex digit.
// Each byte of the word is one character; no step carries into the next byte.
inline bool DecodeWord(const char* text, uint8_t* out) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  uint64_t w;
  std::memcpy(&w, text, 8);
  if (w & kHigh) return false;
  // A byte's high bit set when it lies in [lo, hi] (all bytes below 0x80).
  auto within = [&](uint64_t v, uint64_t lo, uint64_t hi) {
    return (v + (0x80 - lo) * kOnes) & ~(v + (0x7F - hi) * kOnes) & kHigh;
  };
  const uint64_t digit = within(w, '0', '9');
  const uint64_t letter = within(w | 0x20 * kOnes, 'a', 'f') & (w & 0x40 * kOnes) << 1;
  if ((digit | letter) != kHigh) return false;
  // '0'..'9' -> 0..9, 'A'..'F' and 'a'..'f' -> 10..15.
  const uint64_t nibble = (w & 0x0F * kOnes) + 9 * ((w >> 6) & kOnes);
  // Little-endian: the first character of a pair is its lower byte.
  uint64_t pairs = ((nibble << 4) | (nibble >> 8)) & 0x00FF00FF00FF00FFULL;
  pairs = (pairs | pairs >> 8) & 0x0000FFFF0000FFFFULL;
  pairs = (pairs | pairs >> 16) & 0xFFFFFFFFULL;
  const uint32_t four = static_cast<uint32_t>(pairs);
  std::memcpy(out, &four, 4);
  return true;
}

// Decodes n pairs into out; false at the first character that is no digit.
bool DecodePairs(const char* text, size_t n, uint8_t* out) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; n >= 4; n -= 4, text += 8, out += 4)
      if (!DecodeWord(text, out)) return false;
  }
  uint8_t bad = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t hi = kNibble[static_cast<unsigned char>(text[2 * i])];
    const uint8_t lo = kNibble[static_cast<unsigned char>(text[2 * i + 1])];
    bad |= hi | lo;
    out[i] = static_cast<uint8_t>(hi << 4 | (lo & 0x0F));
  }
  return (bad & 0xF0) == 0;
}

}  // namespace

bool FromHexText(std::string_view text, uint8_t* out, size_t capacity, size_t* decoded) {
  if (decoded) *decoded = 0;
  // Two characters a byte: a cell of odd length is damaged.
  if (text.size() % 2 != 0) return false;
  // Only what fills the target is decoded; characters past it are ignored.
  const size_t n = std::min(text.size() / 2, capacity);
  // A damaged cell must not half-fill a block: blocks of records are decoded
  // beside the target first, anything larger is checked before.
  uint8_t local[512];
  if (n <= sizeof local) {
    if (!DecodePairs(text.data(), n, local)) return false;
    std::memcpy(out, local, n);
  } else {
    // This pass covers the same 2 * n characters that are decoded next, which is why the result of
    // DecodePairs needs no test there.
    for (size_t i = 0; i < 2 * n; ++i)
      if (kNibble[static_cast<unsigned char>(text[i])] == 0xFF) return false;
    DecodePairs(text.data(), n, out);
  }
  if (decoded) *decoded = n;
  return true;
}

void ResultsRecord::TakeDevice(const DeviceImage& image) {
  version = image.identification;
  calibration = image.calibration;
  // Both calibration forms are taken whatever the platform; CalibrationHex chooses between them
  // later.
  calibrationFull = image.calibrationFull;
  calibrationLength = static_cast<int32_t>(image.checksumLength);
  calibrationCrc = image.checksum;
}

std::string ResultsRecord::VersionHex() const { return ToHexText(version.bytes); }

bool ResultsRecord::SetVersionFromHex(std::string_view hex) {
  VersionBlock v;
  if (!FromHexText(hex, v.data(), v.size())) return false;
  version = v;
  return true;
}

std::string ResultsRecord::ArchiveHex(int i) const {
  // Slot maps 2 to the second block and any other number to the first, so i = 1 reads A2 and any
  // other i reads A1.
  const ArchiveRecord& a = archive[Slot(i + 1)];
  return IsCompactPlatform() ? ToHexText(CompactArchive(a)) : ToHexText(a.bytes);
}

std::string ResultsRecord::ArchiveFullHex(int i) const {
  return ToHexText(archive[Slot(i + 1)].bytes);
}

bool ResultsRecord::SetArchiveFromHex(int i, std::string_view hex) {
  ArchiveRecord a;
  // A compact text of 444 characters gives 222 and is expanded; a full one of 572 gives 286 and is
  // copied. Empty text counts as compact and expands a zeroed block.
  if (hex.size() / 2 < kArchiveFullThreshold) {
    std::array<uint8_t, kArchiveCompactSize> compact{};
    if (!FromHexText(hex, compact.data(), compact.size())) return false;
    ExpandArchive(compact, a);
  } else if (!FromHexText(hex, a.data(), a.size())) {
    return false;
  }
  archive[Slot(i + 1)] = a;
  return true;
}

std::string ResultsRecord::CurrentHex(int i) const {
  const CurrentValues& c = current[Slot(i + 1)];
  return IsCompactPlatform() ? ToHexText(CompactCurrent(c)) : ToHexText(c.bytes);
}

std::string ResultsRecord::CurrentFullHex(int i) const {
  return ToHexText(current[Slot(i + 1)].bytes);
}

bool ResultsRecord::SetCurrentFromHex(int i, std::string_view hex) {
  CurrentValues c;
  // The threshold equals the full block size, so a text needs at least 556 characters to be taken
  // as full.
  if (hex.size() / 2 < kCurrentFullThreshold) {
    std::array<uint8_t, kCurrentCompactSize> compact{};
    if (!FromHexText(hex, compact.data(), compact.size())) return false;
    ExpandCurrent(compact, c);
  } else if (!FromHexText(hex, c.data(), c.size())) {
    return false;
  }
  current[Slot(i + 1)] = c;
  return true;
}

std::string ResultsRecord::CalibrationHex() const {
  return IsCompactPlatform() ? ToHexText(calibration) : ToHexText(calibrationFull);
}

bool ResultsRecord::SetCalibrationFromHex(std::string_view hex) {
  // Only the field of this platform is replaced; the other calibration form keeps its bytes.
  if (IsCompactPlatform()) {
    std::array<uint8_t, kCalibrationCompactSize> c{};
    if (!FromHexText(hex, c.data(), c.size())) return false;
    calibration = c;
  } else {
    std::array<uint8_t, kCalibrationFullSize> c{};
    if (!FromHexText(hex, c.data(), c.size())) return false;
    calibrationFull = c;
  }
  return true;
}

uint16_t FaultWordOfPoint(const ResultsRecord& record, int p) {
  // Unlike the Slot accessors, an invalid point does not fall back to point 1: it reads as 0 here,
  // and the setter ignores it.
  if (p != 1 && p != 2) return 0;
  return record.current[p - 1].U16(kCurrentFaultWordOffset);
}

void SetFaultWordOfPoint(ResultsRecord& record, int p, uint16_t word) {
  if (p != 1 && p != 2) return;
  record.current[p - 1].SetU16(kCurrentFaultWordOffset, word);
}

}  // namespace zr3
