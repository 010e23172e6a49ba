// Modification descriptor: one row per model and platform, heat inputs and
// their channels.
#include <gtest/gtest.h>

#include <vector>

#include "model/Modification.h"

namespace zr3 {
namespace {

TEST(ModificationTest, RowsPerModelAndPlatform) {
  struct Case {
    uint8_t model;
    uint16_t platform;
    bool hasRow;
    uint8_t a, b, d, fifth;
    int heatInputs;
  };
  const Case cases[] = {
      {0, 0x0200, true, 0x03, 0x00, 0x4F, 0x03, 2},
      {1, 0x0200, true, 0x1B, 0x00, 0x7F, 0x3C, 2},
      {2, 0x0300, true, 0x3F, 0x00, 0x7F, 0x3F, 2},
      {3, 0x0400, true, 0x3F, 0x1F, 0x7F, 0x3F, 2},
      {4, 0x04FF, true, 0x03, 0x07, 0x4F, 0x03, 2},
      {5, 0x04FF, false, 0x00, 0x00, 0x00, 0x00, 2},  // compact has no model 5
      {0, 0x0500, true, 0x47, 0x00, 0x8F, 0x47, 2},
      {1, 0x0500, true, 0xFF, 0x00, 0xBF, 0xFF, 2},
      {2, 0x0502, true, 0xFF, 0x00, 0xBF, 0xFF, 2},
      {3, 0x0500, true, 0xFF, 0x3F, 0xBF, 0xFF, 2},
      {4, 0x0502, true, 0x47, 0x07, 0x8F, 0x47, 2},
      {5, 0x0500, true, 0xFF, 0x7F, 0xFF, 0xFF, 3},
      {5, 0x0502, true, 0xFF, 0x7F, 0xFF, 0xFF, 3},
      {6, 0x0500, false, 0x00, 0x00, 0x00, 0x00, 2},
      {0xFF, 0x0200, false, 0x00, 0x00, 0x00, 0x00, 2},
  };
  for (const Case& c : cases) {
    const ModificationDescriptor m(c.model, c.platform);
    SCOPED_TRACE(testing::Message()
                 << "model " << int(c.model) << " platform " << std::hex << c.platform);
    EXPECT_EQ(m.HasRow(), c.hasRow);
    EXPECT_EQ(m.MaskA(), c.a);
    EXPECT_EQ(m.MaskB(), c.b);
    EXPECT_EQ(m.MaskD(), c.d);
    EXPECT_EQ(m.FifthValue(), c.fifth);
    EXPECT_EQ(m.HeatInputCount(), c.heatInputs);
    EXPECT_EQ(m.ModelCode(), c.model);
    EXPECT_EQ(m.IsNewPlatform(), c.platform >= 0x0500);
    EXPECT_EQ(m.HasPressureInputs(), c.hasRow && c.model >= 3 && c.model <= 5);
  }
}

TEST(ModificationTest, StartsAsModel3OnPlatform0200) {
  const ModificationDescriptor m;
  EXPECT_EQ(m.ModelCode(), 3);
  EXPECT_EQ(m.PlatformWord(), 0x0200);
  EXPECT_FALSE(m.IsNewPlatform());
  EXPECT_EQ(m.MaskB(), 0x1F);
}

TEST(ModificationTest, HeatInputChannels) {
  struct Case {
    uint8_t model;
    uint16_t platform;
    std::vector<std::pair<int, int>> firstAndCount;
  };
  // Model 5 has three heat inputs with 3, 2 and 2 channels on 0x0500. On 0x0300 it falls back to
  // two inputs of three channels.
  const Case cases[] = {
      {0, 0x0200, {{0, 3}, {3, 3}}},
      {5, 0x0500, {{0, 3}, {3, 2}, {5, 2}}},
      {5, 0x0300, {{0, 3}, {3, 3}}},
      {2, 0x0502, {{0, 3}, {3, 3}}},
  };
  for (const Case& c : cases) {
    const ModificationDescriptor m(c.model, c.platform);
    ASSERT_EQ(m.HeatInputCount(), static_cast<int>(c.firstAndCount.size()));
    for (int g = 0; g < m.HeatInputCount(); ++g) {
      EXPECT_EQ(m.FirstChannel(g), c.firstAndCount[g].first) << int(c.model) << " g" << g;
      EXPECT_EQ(m.ChannelCount(g), c.firstAndCount[g].second) << int(c.model) << " g" << g;
    }
    // Indexes just outside the range on either side are answered with fixed values: -1 as the
    // first channel, 0 as the count.
    EXPECT_EQ(m.FirstChannel(m.HeatInputCount()), -1);
    EXPECT_EQ(m.ChannelCount(-1), 0);
  }
}

TEST(ModificationTest, ChannelMaps) {
  using Map = std::array<uint8_t, 8>;
  constexpr uint8_t X = 0xFF;
  // X marks a position without a channel. MaskA of this pair is 0x1B, bits 0, 1, 3 and 4, and map
  // 0 holds those same numbers at those positions. Map 1 fills the same positions but numbers them
  // without a gap, 0 to 3.
  EXPECT_EQ(ModificationDescriptor(1, 0x0200).ChannelMap(0), (Map{0, 1, X, 3, 4, X, X, X}));
  EXPECT_EQ(ModificationDescriptor(1, 0x0200).ChannelMap(1), (Map{0, 1, X, 2, 3, X, X, X}));
  EXPECT_EQ(ModificationDescriptor(5, 0x0500).ChannelMap(0), (Map{0, 1, 2, 3, 4, 5, 7, X}));
  EXPECT_EQ(ModificationDescriptor(0, 0x0500).ChannelMap(0), (Map{0, 1, 2, X, X, X, X, X}));
  EXPECT_EQ(ModificationDescriptor(5, 0x0200).ChannelMap(0), (Map{X, X, X, X, X, X, X, X}));
}

}  // namespace
}  // namespace zr3
