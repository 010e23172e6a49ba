#pragma once
// Decimal numbers as operators type them: "22.5" and "22,5" are the same
// value wherever a number is read from the profile or the command line (a
// decimal comma read as the end of the number would turn 22,5 into 22).
#include <optional>
#include <string_view>

namespace zr3 {

// The longest valid leading decimal number of the text (leading blanks and a
// sign allowed, "." or "," as the decimal point, an optional complete
// exponent); nothing when the text does not start with one. Plain decimal
// notation only: "inf", "nan" and hex forms are refused.
std::optional<double> ParseDecimalPrefix(std::string_view text);

// The whole text (blanks around it allowed) is one decimal number.
std::optional<double> ParseDecimalExact(std::string_view text);

}  // namespace zr3
