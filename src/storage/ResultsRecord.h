#pragma once
// The record of one verification: what the run captured, what both databases
// store, what the protocol, the passport and the export print.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/SystemTime.h"
#include "model/DeviceLayouts.h"

namespace zr3 {

struct DeviceImage;

// ---------------------------------------------------------------------------
// Hex text of byte blocks: two upper-case characters per byte, high nibble
// first, no separators.

std::string ToHexText(const uint8_t* data, size_t n);
template <size_t N>
std::string ToHexText(const std::array<uint8_t, N>& a) {
  return ToHexText(a.data(), N);
}

// Decodes hex text into out[0..capacity). Decoding stops at the end of the
// text or when `capacity` bytes are filled; characters past that are ignored
// and bytes beyond what was decoded are left untouched. Lower-case digits are
// accepted. Text of odd length, or with a non-hex character among the decoded
// ones, is refused as a whole: the result is false and `out` is not touched.
// `decoded` (optional) receives the count.
bool FromHexText(std::string_view text, uint8_t* out, size_t capacity, size_t* decoded = nullptr);

// ---------------------------------------------------------------------------

struct ResultsRecord {
  // Sizes of the text fields in the record's on-disk ancestry (bytes with
  // the terminator). Texts are UTF-8 here; storage cuts them by characters.
  static constexpr size_t kVerifierSize = 100;
  static constexpr size_t kMakerTextSize = 32;
  // The verifier as both stores keep it: the results file holds 50
  // characters (the production database 100), so a record carries no more.
  static constexpr size_t kStoredVerifierChars = 50;

  // Stored hex lengths that tell a compact block from a full one on reading:
  // fewer than this many bytes means the compact form.
  static constexpr size_t kArchiveFullThreshold = ArchiveRecord::kForms.ShortestFullLength();
  static constexpr size_t kCurrentFullThreshold = CurrentValues::kForms.ShortestFullLength();

  int32_t index = 0;                       // row identity; ignored on write
  int32_t mode = 0;                        // 0 verification, 1 acceptance control
  VersionBlock version;                    // serial at 10..13, platform word at 22..23
  std::array<ArchiveRecord, 2> archive{};  // A1, A2: full forms, test points 1 and 2
  std::array<CurrentValues, 2> current{};  // C1, C2: full forms, current points 1 and 2
  SystemTime date;                         // Date: the run
  SystemTime printDate;                    // DatePrint
  std::string verifier;                    // Poveritel
  std::array<uint8_t, kCalibrationCompactSize> calibration{};   // Kalibr, compact platform
  int32_t calibrationLength = 0;                                // KalibrDataLength
  uint16_t calibrationCrc = 0;                                  // KalibrCrc
  float extTemperature = 0;                                     // °C
  float extPressure = 0;                                        // kPa
  float extHumidity = 0;                                        // %
  std::array<uint8_t, kCalibrationFullSize> calibrationFull{};  // Kalibr, full platform
  std::string manufacturer;                                     // "VUD" or "KELVORAN"
  std::string stateRegister;                                    // "40312-11" or "61127-17"
  std::string engineer;
  SystemTime produced;     // all zero = not set
  int32_t periodical = 0;  // 1 periodic, 0 primary

  uint32_t Serial() const { return version.SerialNumber(); }
  uint16_t PlatformWord() const { return version.PlatformWord(); }
  uint8_t ModelCode() const { return version.ModelCode(); }
  uint16_t DeviceType() const { return version.DeviceType(); }
  bool IsCompactPlatform() const { return version.IsCompactPlatform(); }

  // Test point / current point p = 1 or 2 (other p: point 1).
  ArchiveRecord& Archive(int p) { return archive[Slot(p)]; }
  const ArchiveRecord& Archive(int p) const { return archive[Slot(p)]; }
  CurrentValues& Current(int p) { return current[Slot(p)]; }
  const CurrentValues& Current(int p) const { return current[Slot(p)]; }

  // Identification copy and calibration image, length and checksum of a
  // device image.
  void TakeDevice(const DeviceImage& image);

  // --- Column texts as the results file holds them. -------------------------
  // VersionInfo: 76 characters.
  std::string VersionHex() const;
  // Decodes up to 38 bytes into a zeroed version block.
  bool SetVersionFromHex(std::string_view hex);
  // A1/A2 (i = 0, 1): compact platform: the 222-byte compaction; else 286 bytes.
  std::string ArchiveHex(int i) const;
  // n = length / 2 < 280: compact, expanded; else up to 286 bytes copied into
  // a zeroed block.
  bool SetArchiveFromHex(int i, std::string_view hex);
  // C1/C2: compact platform 222 bytes; else 278. On reading n < 278 is compact.
  std::string CurrentHex(int i) const;
  bool SetCurrentFromHex(int i, std::string_view hex);
  // Kalibr: compact platform the 256-byte image, else the 294-byte block.
  // Reading chooses by this record's platform word, so set the version first.
  std::string CalibrationHex() const;
  bool SetCalibrationFromHex(std::string_view hex);
  // Full forms whatever the platform (the production database keeps these).
  std::string ArchiveFullHex(int i) const;
  std::string CurrentFullHex(int i) const;

  bool operator==(const ResultsRecord&) const = default;

 private:
  static size_t Slot(int p) { return p == 2 ? 1 : 0; }
};

// The 16-bit device fault word of test point p (1 or 2): the word at offset 4
// of current block p, as the calculator reports it with its current values.
// Models without pressure inputs leave current block 2 zero, so their
// point-2 fault word is 0. Simulators and the judgement both go through this.
uint16_t FaultWordOfPoint(const ResultsRecord& record, int p);
void SetFaultWordOfPoint(ResultsRecord& record, int p, uint16_t word);

}  // namespace zr3
