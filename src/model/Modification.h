#pragma once
// Modification descriptor: what the model code and the platform say about a
// calculator's inputs (heat-input count, which channels carry temperature
// sensors and volume meters).
#include <array>
#include <cstdint>

namespace zr3 {

class ModificationDescriptor {
 public:
  // Starts as model 3 on platform 0x0200.
  ModificationDescriptor();
  ModificationDescriptor(uint8_t modelCode, uint16_t platformWord);

  void Set(uint8_t modelCode, uint16_t platformWord);

  uint8_t ModelCode() const { return model_; }
  uint16_t PlatformWord() const { return platform_; }
  bool IsNewPlatform() const;  // platform word 0x0500 and above
  // False for combinations without a row (compact model 5, codes above 5):
  // every mask then answers 0.
  bool HasRow() const { return row_ != nullptr; }

  // Temperature-channel mask: bit k = channel k+1 has a temperature sensor
  // (k = 0..5); bits 6 and 7 tell whether tн is measured.
  uint8_t MaskA() const;
  // Non-zero exactly for the models with pressure inputs.
  uint8_t MaskB() const;
  // Flow-channel mask: bit k = channel k+1 has a volume meter.
  uint8_t MaskD() const;
  uint8_t FifthValue() const;
  // Channel order; 0xFF = no channel. The compact rows carry two maps of six
  // entries (padded with 0xFF), the full rows one map of eight and the second
  // all 0xFF.
  std::array<uint8_t, 8> ChannelMap(int which = 0) const;

  bool HasPressureInputs() const { return MaskB() != 0; }

  // 3 for model 5 on the full platform, 2 otherwise (also without a row, so
  // the protocol's per-heat-input column width stays defined).
  int HeatInputCount() const;
  // First channel (0-based) and channel count of heat input g (0-based);
  // -1 / 0 for g outside 0..count-1.
  int FirstChannel(int g) const;
  int ChannelCount(int g) const;

  struct Row {
    bool compact;
    uint8_t model;
    uint8_t a, b, d;
    std::array<uint8_t, 8> map1, map2;
    uint8_t fifth;
  };
  // The whole table, for tests and listings.
  static const std::array<Row, 11>& Table();

 private:
  uint8_t model_ = 3;
  uint16_t platform_ = 0x0200;
  const Row* row_ = nullptr;
};

}  // namespace zr3
