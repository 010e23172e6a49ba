/*
 * Runs each text through both parsers: ParseDecimalPrefix takes the number at the start and
 * ignores the rest, ParseDecimalExact allows nothing but blanks around it.
 */
#include "app/DecimalNumber.h"

#include <gtest/gtest.h>

namespace zr3 {
namespace {

TEST(DecimalNumber, CommaAndPointAreTheSameDecimalSeparator) {
  struct Case {
    const char* text;
    // "2e" has no exponent digits, so the prefix is 2; "0x10" stops at the x and gives 0.
    std::optional<double> prefix, exact;
  } cases[] = {
      {"22,5", 22.5, 22.5},
      {"22.5", 22.5, 22.5},
      {" -0,25 ", -0.25, -0.25},
      {"101,99 кПа", 101.99, std::nullopt},
      {"22,", 22.0, 22.0},
      {",5", 0.5, 0.5},
      {"1,5e2", 150.0, 150.0},
      {"2e", 2.0, std::nullopt},
      {"20.5.1", 20.5, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {",", std::nullopt, std::nullopt},
      {"x1", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"0x10", 0.0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDecimalPrefix(c.text), c.prefix) << c.text;
    EXPECT_EQ(ParseDecimalExact(c.text), c.exact) << c.text;
  }
}

}  // namespace
}  // namespace zr3
