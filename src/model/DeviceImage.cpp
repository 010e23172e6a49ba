#include "model/DeviceImage.h"

#include <algorithm>

namespace zr3 {

void DeviceImage::Clear() {
  map.fill(0);
  configuration.fill(0);
  identification.Clear();
  deviceText.clear();
  calibration.fill(0);
  calibrationFull.fill(0);
  checksumLength = 0;
  checksum = 0;
  // Until a version is read the device counts as model 3 on the compact platform.
  identification.SetModelCode(3);
  identification.SetHardwareVersion(0x0200);
  identification.SetPlatformWord(0x0200);
}

std::span<uint8_t> DeviceImage::Bytes(uint32_t offset, uint32_t length) {
  if (offset > map.size() || length > map.size() - offset) return {};
  return {map.data() + offset, length};
}

std::span<const uint8_t> DeviceImage::Bytes(uint32_t offset, uint32_t length) const {
  if (offset > map.size() || length > map.size() - offset) return {};
  return {map.data() + offset, length};
}

std::span<uint8_t> DeviceImage::Region(const MapRegion& r) { return Bytes(r.offset, r.length); }

std::span<const uint8_t> DeviceImage::Region(const MapRegion& r) const {
  return Bytes(r.offset, r.length);
}

void DeviceImage::ClearBytes(uint32_t offset, uint32_t length) {
  if (offset >= map.size()) return;
  const size_t n = std::min<size_t>(length, map.size() - offset);
  std::fill_n(map.begin() + offset, n, uint8_t{0});
}

uint16_t DeviceImage::Register(uint16_t reg) const {
  const size_t off = 2u * reg;
  return off + 2 <= map.size() ? GetLe16(&map[off]) : 0;
}

namespace {
template <typename Block>
Block Read(const DeviceImage& img, const MapRegion& r) {
  Block b;
  auto s = img.Bytes(r.offset, static_cast<uint32_t>(Block::kSize));
  if (!s.empty()) std::copy(s.begin(), s.end(), b.bytes.begin());
  return b;
}
template <typename Block>
void Write(DeviceImage& img, const MapRegion& r, const Block& b) {
  auto s = img.Bytes(r.offset, static_cast<uint32_t>(Block::kSize));
  if (!s.empty()) std::copy(b.bytes.begin(), b.bytes.end(), s.begin());
}
}  // namespace

VersionBlock DeviceImage::MapVersion() const { return Read<VersionBlock>(*this, kVersionRegion); }
void DeviceImage::SetMapVersion(const VersionBlock& v) { Write(*this, kVersionRegion, v); }
void DeviceImage::TakeIdentification() { identification = MapVersion(); }
TuneBlock DeviceImage::Tune() const { return Read<TuneBlock>(*this, kTuneRegion); }
RequestBlock DeviceImage::Request() const { return Read<RequestBlock>(*this, kRequestRegion); }
void DeviceImage::SetRequest(const RequestBlock& r) { Write(*this, kRequestRegion, r); }
ServiceCommand DeviceImage::Command() const {
  return Read<ServiceCommand>(*this, kServiceCommandRegion);
}
void DeviceImage::SetCommand(const ServiceCommand& c) { Write(*this, kServiceCommandRegion, c); }
ArchiveRecord DeviceImage::FullArchive() const {
  return Read<ArchiveRecord>(*this, kArchiveFullRegion);
}
TotalsArchiveRecord DeviceImage::FullTotalsArchive() const {
  return Read<TotalsArchiveRecord>(*this, kTotalsArchiveFullRegion);
}
CurrentValues DeviceImage::FullCurrent() const {
  return Read<CurrentValues>(*this, kCurrentFullRegion);
}
CurrentTotals DeviceImage::FullCurrentTotals() const {
  return Read<CurrentTotals>(*this, kCurrentTotalsFullRegion);
}
AdjustmentBlock DeviceImage::FullAdjustment() const {
  return Read<AdjustmentBlock>(*this, kAdjustmentFullRegion);
}

std::array<uint8_t, kFlashRecordSize> DeviceImage::FlashRecord() const {
  std::array<uint8_t, kFlashRecordSize> a{};
  auto s = Region(kFlashRecordRegion);
  std::copy(s.begin(), s.end(), a.begin());
  return a;
}

std::array<uint8_t, kCalibrationFullSize> DeviceImage::CalibrationBlock() const {
  std::array<uint8_t, kCalibrationFullSize> a{};
  auto s = Region(kCalibrationRegion);
  std::copy(s.begin(), s.end(), a.begin());
  return a;
}

void DeviceImage::SetDeviceText(const std::string& text) {
  size_t n = std::min(text.size(), kDeviceTextSize - 1);
  // Never cut a UTF-8 sequence in half.
  while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  deviceText.assign(text, 0, n);
}

}  // namespace zr3
