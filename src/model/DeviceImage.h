#pragma once
// The in-memory image of one calculator, filled by the device operations:
// identification copy, device text, register-map image, calibration image and
// checksum.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "model/DeviceLayouts.h"

namespace zr3 {

struct DeviceImage {
  static constexpr size_t kDeviceTextSize = 300;
  static constexpr size_t kConfigurationSize = 836;

  // Copy of the version block taken after a successful version read.
  VersionBlock identification;
  // "АВ %d.%d ПВ %d.%d" (UTF-8; at most 299 bytes are kept).
  std::string deviceText;
  // Register r lies at map offset 2r.
  std::array<uint8_t, kDeviceMapSize> map{};
  // Configuration image with defaults and working fields; kept, not used.
  std::array<uint8_t, kConfigurationSize> configuration{};
  // Compact platform: flash record 2.
  std::array<uint8_t, kCalibrationCompactSize> calibration{};
  // Bytes the checksum was computed over (240, 198 or 294); 0 = not computed.
  uint32_t checksumLength = 0;
  uint16_t checksum = 0;  // CRC-16/MODBUS of the calibration image
  // Full platform: the calibration block.
  std::array<uint8_t, kCalibrationFullSize> calibrationFull{};

  DeviceImage() { Clear(); }

  // Done at the start of every connection: zero everything, then make the
  // identification copy say model 3, hardware 0x0200, platform 0x0200.
  void Clear();

  // Queries of the identification copy (what the device said it is).
  uint8_t ModelCode() const { return identification.ModelCode(); }
  uint16_t PlatformWord() const { return identification.PlatformWord(); }
  uint16_t Firmware() const { return identification.Firmware(); }
  uint16_t HardwareVersion() const { return identification.HardwareVersion(); }
  uint32_t SerialNumber() const { return identification.SerialNumber(); }
  bool IsCompactPlatform() const { return identification.IsCompactPlatform(); }

  // Raw map access. A region that does not fit the map gives an empty span.
  std::span<uint8_t> Region(const MapRegion& r);
  std::span<const uint8_t> Region(const MapRegion& r) const;
  std::span<uint8_t> Bytes(uint32_t offset, uint32_t length);
  std::span<const uint8_t> Bytes(uint32_t offset, uint32_t length) const;
  // Zero `length` bytes at `offset`, clipped to the map.
  void ClearBytes(uint32_t offset, uint32_t length);
  uint16_t Register(uint16_t reg) const;  // little-endian word at map offset 2*reg

  // Typed copies of map regions.
  VersionBlock MapVersion() const;
  void SetMapVersion(const VersionBlock& v);
  // Copies the version block of the map into the identification copy.
  void TakeIdentification();
  TuneBlock Tune() const;
  RequestBlock Request() const;
  void SetRequest(const RequestBlock& r);
  ServiceCommand Command() const;
  void SetCommand(const ServiceCommand& c);
  ArchiveRecord FullArchive() const;
  TotalsArchiveRecord FullTotalsArchive() const;
  CurrentValues FullCurrent() const;
  CurrentTotals FullCurrentTotals() const;
  AdjustmentBlock FullAdjustment() const;
  // Flags of the full adjustment block: bit 1 set = calibrations enabled.
  uint32_t AdjustmentFlags() const { return FullAdjustment().Flags(); }
  bool CalibrationEnabled() const { return FullAdjustment().CalibrationEnabled(); }
  std::array<uint8_t, kFlashRecordSize> FlashRecord() const;
  std::array<uint8_t, kCalibrationFullSize> CalibrationBlock() const;

  // The conversion after a compact read: the kind's compact region of the
  // map is expanded into its full region (ArchiveRecord, TotalsArchiveRecord,
  // CurrentValues, CurrentTotals, AdjustmentBlock).
  template <typename Record>
  void ConvertToFull() {
    Record full;
    ExpandRecord(Region(Record::kForms.compact), full);
    const std::span<uint8_t> to = Region(Record::kForms.full);
    if (to.size() == full.size()) std::copy(full.bytes.begin(), full.bytes.end(), to.begin());
  }

  void SetDeviceText(const std::string& text);  // cut to 299 bytes on a UTF-8 boundary
};

}  // namespace zr3
