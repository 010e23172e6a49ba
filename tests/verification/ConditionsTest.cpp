#include "verification/Conditions.h"

#include <gtest/gtest.h>

#include "app/ProfileStore.h"
#include "app/Settings.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

struct DefaultCase {
  float t, p, h;     // stored
  float et, ep, eh;  // after ApplyDefaults
};

TEST(ConditionsTest, OutOfRangeValuesBecomeTheirDefaultsEachOnItsOwn) {
  const DefaultCase cases[] = {
      {0, 0, 0, 24.2f, 101.99f, 51.2f},              // fresh profile
      {18.0f, 84.0f, 50.0f, 18.0f, 84.0f, 50.0f},    // minima are inside
      {28.0f, 106.7f, 80.0f, 28.0f, 106.7f, 80.0f},  // maxima are inside
      {17.99f, 84.0f, 80.01f, 24.2f, 84.0f, 51.2f},
      {22.0f, 120.0f, 60.0f, 22.0f, 101.99f, 60.0f},  // only the pressure is replaced
      {28.01f, 83.99f, 49.99f, 24.2f, 101.99f, 51.2f},
      {-5.0f, 100.0f, 55.0f, 24.2f, 100.0f, 55.0f},
  };
  for (const auto& c : cases) {
    VerificationConditions v;
    v.temperature = c.t;
    v.pressure = c.p;
    v.humidity = c.h;
    v.ApplyDefaults();
    EXPECT_EQ(v.temperature, c.et) << c.t;
    EXPECT_EQ(v.pressure, c.ep) << c.p;
    EXPECT_EQ(v.humidity, c.eh) << c.h;
  }
}

TEST(ConditionsTest, ValidationNamesTheFirstValueOutsideItsRange) {
  const ConditionLimits l;
  // The order is temperature, pressure, humidity: 17.99 with a pressure of 200 and a humidity of 0
  // reports the temperature alone. An empty message means that all three lie in range.
  struct Case {
    float t, p, h;
    const char* message;
  } cases[] = {
      {28.0f, 106.7f, 80.0f, ""},
      {18.0f, 84.0f, 50.0f, ""},
      {28.01f, 101.0f, 60.0f, "Температура должна быть задана в пределах 18.00...28.00!"},
      {17.99f, 200.0f, 0.0f, "Температура должна быть задана в пределах 18.00...28.00!"},
      {20.0f, 106.71f, 0.0f, "Давление должно быть задано в пределах 84.00...106.70!"},
      {20.0f, 83.99f, 60.0f, "Давление должно быть задано в пределах 84.00...106.70!"},
      {20.0f, 100.0f, 80.01f, "Влажность должна быть задана в пределах 50.00...80.00!"},
      {20.0f, 100.0f, 0.0f, "Влажность должна быть задана в пределах 50.00...80.00!"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VerificationConditions::Validate(c.t, c.p, c.h, l), c.message) << c.t << " " << c.p;
}

TEST(ConditionsTest, NumbersAreTheLongestValidLeadingPart) {
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"24.200001", 24.200001f},
      {"101.99", 101.99f},
      {"  51.2", 51.2f},
      {"20.5abc", 20.5f},
      {"20.5.1", 20.5f},
      {".5", 0.5f},
      {"-3", -3.0f},
      {"1e1", 10.0f},
      {"1e", 1.0f},
      {"", 0.0f},
      {"abc", 0.0f},
      {"nan", 0.0f},
      {"inf", 0.0f},
      {".", 0.0f},
      {"1e999", 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VerificationConditions::ParseNumber(c.text), c.value) << c.text;
}

TEST(ConditionsTest, EditFilterKeepsDigitsOneSeparatorAndTwoDecimals) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2x", "2"},
      {"20.555", "20.55"},
      {"20.5.1", "20.51"},
      {"24.20", "24.20"},
      {"a1b2", "12"},
      {"..5", ".5"},
      {"2°", "2"},
      {"", ""},
      {"12.", "12."},
      // A decimal comma is the separator ("22,5" is 22.5, never 225).
      {"22,5", "22.5"},
      {"1,5,5", "1.55"},
      {"2.5,1", "2.51"},
      {"101,995", "101.99"},
  };
  for (const auto& c : cases) EXPECT_EQ(VerificationConditions::FilterInput(c.in), c.out) << c.in;
  EXPECT_EQ(VerificationConditions::EditText(101.99f), "101.99");
}

TEST(ConditionsTest, EditFilterMovesTheCaretWithTheRemovedCharacters) {
  struct Case {
    const char* in;
    int caret;
    const char* out;
    int caretAfter;
  } cases[] = {
      {"2x", 2, "2", 1},                                     // typed at the end
      {"2x4", 2, "24", 1},                                   // typed in the middle
      {"x24", 1, "24", 0},       {"24.5.1", 6, "24.51", 5},  // the second dot goes
      {"20.555", 6, "20.55", 5},                             // the third decimal goes
      {"2°5", 2, "25", 1},  // a two-byte character is one character
      {"25", 1, "25", 1},
  };
  for (const Case& c : cases) {
    int caret = c.caret;
    EXPECT_EQ(VerificationConditions::FilterInput(c.in, &caret), c.out) << c.in;
    EXPECT_EQ(caret, c.caretAfter) << c.in;
  }
}

TEST(ConditionsTest, EditedValuesAreTakenOnlyWhenAllLieInTheirRanges) {
  VerificationConditions v;
  v.temperature = 22.0f;
  v.pressure = 100.0f;
  v.humidity = 60.0f;
  EXPECT_EQ(v.AcceptEdited("28.01", "100", "60"),
            "Температура должна быть задана в пределах 18.00...28.00!");
  EXPECT_EQ(v.temperature, 22.0f);
  // An empty text reads as 0, below the minimum of 84, so a cleared field is refused and gets no
  // default.
  EXPECT_EQ(v.AcceptEdited("28.0", "", "60"),
            "Давление должно быть задано в пределах 84.00...106.70!");
  EXPECT_EQ(v.AcceptEdited("28.0", "84", "60.5"), "");
  EXPECT_EQ(v.temperature, 28.0f);
  EXPECT_EQ(v.pressure, 84.0f);
  EXPECT_EQ(v.humidity, 60.5f);
}

TEST(ConditionsTest, LoadAndSaveGoThroughSettingsIni) {
  test::TempDir dir;
  const auto ini = dir / "settings.ini";
  {
    CProfileStore store(ini);
    VerificationConditions fresh;
    fresh.Load(store);  // no file at all
    EXPECT_EQ(fresh.temperature, 24.2f);
    EXPECT_EQ(fresh.pressure, 101.99f);
    EXPECT_EQ(fresh.humidity, 51.2f);

    VerificationConditions v;
    v.temperature = 20.55f;
    v.pressure = 99.5f;
    v.humidity = 65.25f;
    ASSERT_TRUE(v.Save(store));
    // The store is still alive here, so Save itself must have put the text on disk.
    const std::string text = test::ReadFileBytes(ini);
    EXPECT_NE(text.find("[Settings\\ExternalConditions]"), std::string::npos) << text;
    EXPECT_NE(text.find("Pressure=99.500000"), std::string::npos) << text;
    EXPECT_NE(text.find("Humidity=65.250000"), std::string::npos) << text;

    VerificationConditions back;
    back.Load(store);
    // Six decimals are enough for an exact round trip: near 20, neighbouring floats lie about
    // 0.000002 apart.
    EXPECT_EQ(back.temperature, 20.55f);
    EXPECT_EQ(back.pressure, 99.5f);
    EXPECT_EQ(back.humidity, 65.25f);
  }
  // A hand-edited pressure out of range comes back as its default alone; a
  // decimal comma is a decimal point (not the end of the number).
  test::WriteFileBytes(ini,
                       "[Settings\\ExternalConditions]\r\nTemperature=21.000000\r\n"
                       "Pressure=120\r\nHumidity=70,5\r\n");
  // A new store made after the rewrite, so the values come from the new bytes and not from
  // anything the first store holds.
  CProfileStore store(ini);
  VerificationConditions v;
  v.Load(store);
  EXPECT_EQ(v.temperature, 21.0f);
  EXPECT_EQ(v.pressure, 101.99f);
  EXPECT_EQ(v.humidity, 70.5f);
}

}  // namespace
}  // namespace zr3
