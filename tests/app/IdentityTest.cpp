#include <gtest/gtest.h>

#include <array>

#include "app/Identity.h"

using namespace zr3;

TEST(Identity, SerialNumbers) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "00-000000"},          {1234567, "01-234567"},       {12345678, "12-345678"},
      {123456789, "12-3456789"}, {4294967295u, "42-94967295"}, {7, "00-000007"},
  };
  for (const auto& [serial, text] : cases) EXPECT_EQ(FormatSerialNumber(serial), text) << serial;
}

TEST(Identity, ModelTexts) {
  struct Case {
    uint16_t model;
    uint16_t platform;
    bool edition;
    const char* text;
  };
  const Case cases[] = {
      {0, 0x0400, false, "01"},   {3, 0x04FF, true, "04"},      {4, 0x0300, false, "09.3"},
      {5, 0x0000, false, "05"},   {12, 0x0100, false, "12"},    {0, 0x0500, false, "01М"},
      {4, 0x0501, true, "09.3М"}, {5, 0x0502, false, "05М"},    {5, 0x0502, true, "05М Мелис"},
      {1, 0x0503, true, "02М"},   {100, 0x0600, false, "100М"}, {0xFFFF, 0xFFFF, true, "65535М"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModelText(c.model, c.platform, c.edition), c.text)
        << c.model << " " << c.platform << " " << c.edition;
  }
}

TEST(Identity, EditionFollowsTheHardwareWordNotThePlatformWord) {
  std::array<uint8_t, 38> block{};
  block[22] = 0x02;  // platform word 0x0502
  block[23] = 0x05;
  EXPECT_EQ(EditionText(block), "Ордина");
  block[4] = 0x02;  // hardware version word 0x0502
  block[5] = 0x05;
  EXPECT_EQ(EditionText(block), "Мелис");
  block[4] = 0x05;  // 0x0505
  EXPECT_EQ(EditionText(block), "Ордина");
  // Five bytes end before block[5], the high byte of the word.
  EXPECT_EQ(EditionText(std::span<const uint8_t>(block.data(), 5)), "Ордина");
  EXPECT_EQ(EditionTextForHardware(0x0502), "Мелис");
}

TEST(Identity, FamilyDesignations) {
  EXPECT_EQ(FamilyDesignation(kZr3DeviceType), "ЗР3");
  EXPECT_EQ(FamilyDesignation(0), "ЗР3");
  EXPECT_EQ(FamilyDesignation(0x1706), "ЗР3Т");
  EXPECT_EQ(FamilyDesignation(0x3003), "ЗР4");
}
