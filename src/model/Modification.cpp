#include "model/Modification.h"

#include "model/DeviceLayouts.h"

namespace zr3 {

namespace {
constexpr uint8_t X = 0xFF;  // no channel
using Map = std::array<uint8_t, 8>;
constexpr Map kNone{X, X, X, X, X, X, X, X};
constexpr Map kC01{0, 1, X, X, X, X, X, X};
constexpr Map kC0134{0, 1, X, 3, 4, X, X, X};
constexpr Map kC0123{0, 1, X, 2, 3, X, X, X};
constexpr Map kC0to5{0, 1, 2, 3, 4, 5, X, X};
constexpr Map kF012{0, 1, 2, X, X, X, X, X};
constexpr Map kF0to5{0, 1, 2, 3, 4, 5, X, X};
constexpr Map kF0to5and7{0, 1, 2, 3, 4, 5, 7, X};

using Row = ModificationDescriptor::Row;
constexpr std::array<Row, 11> kTable{{
    {true, 0, 0x03, 0x00, 0x4F, kC01, kC01, 0x03},
    {true, 1, 0x1B, 0x00, 0x7F, kC0134, kC0123, 0x3C},
    {true, 2, 0x3F, 0x00, 0x7F, kC0to5, kC0to5, 0x3F},
    {true, 3, 0x3F, 0x1F, 0x7F, kC0to5, kC0to5, 0x3F},
    {true, 4, 0x03, 0x07, 0x4F, kC01, kC01, 0x03},
    {false, 0, 0x47, 0x00, 0x8F, kF012, kNone, 0x47},
    {false, 1, 0xFF, 0x00, 0xBF, kF0to5, kNone, 0xFF},
    {false, 2, 0xFF, 0x00, 0xBF, kF0to5, kNone, 0xFF},
    {false, 3, 0xFF, 0x3F, 0xBF, kF0to5, kNone, 0xFF},
    {false, 4, 0x47, 0x07, 0x8F, kF012, kNone, 0x47},
    {false, 5, 0xFF, 0x7F, 0xFF, kF0to5and7, kNone, 0xFF},
}};
}  // namespace

const std::array<ModificationDescriptor::Row, 11>& ModificationDescriptor::Table() {
  return kTable;
}

ModificationDescriptor::ModificationDescriptor() { Set(3, 0x0200); }

ModificationDescriptor::ModificationDescriptor(uint8_t modelCode, uint16_t platformWord) {
  Set(modelCode, platformWord);
}

void ModificationDescriptor::Set(uint8_t modelCode, uint16_t platformWord) {
  model_ = modelCode;
  platform_ = platformWord;
  row_ = nullptr;
  const bool compact = IsCompactPlatformWord(platformWord);
  for (const Row& r : kTable) {
    if (r.compact == compact && r.model == modelCode) {
      row_ = &r;
      break;
    }
  }
}

bool ModificationDescriptor::IsNewPlatform() const { return !IsCompactPlatformWord(platform_); }

uint8_t ModificationDescriptor::MaskA() const { return row_ ? row_->a : 0; }
uint8_t ModificationDescriptor::MaskB() const { return row_ ? row_->b : 0; }
uint8_t ModificationDescriptor::MaskD() const { return row_ ? row_->d : 0; }
uint8_t ModificationDescriptor::FifthValue() const { return row_ ? row_->fifth : 0; }

std::array<uint8_t, 8> ModificationDescriptor::ChannelMap(int which) const {
  if (!row_) return kNone;
  return which == 1 ? row_->map2 : row_->map1;
}

int ModificationDescriptor::HeatInputCount() const {
  return model_ == 5 && IsNewPlatform() ? 3 : 2;
}

int ModificationDescriptor::FirstChannel(int g) const {
  const int n = HeatInputCount();
  if (g < 0 || g >= n) return -1;
  if (n == 3) return g == 0 ? 0 : (g == 1 ? 3 : 5);
  return 3 * g;
}

int ModificationDescriptor::ChannelCount(int g) const {
  const int n = HeatInputCount();
  if (g < 0 || g >= n) return 0;
  if (n == 3) return g == 0 ? 3 : 2;
  return 3;
}

}  // namespace zr3
