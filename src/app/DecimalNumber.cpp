/*
 * Collects a typed number into a string with a point as separator and lets std::from_chars convert
 * it, so the locale plays no part. Both public functions share Parse: the prefix form ignores
 * whatever follows the number, while the exact form uses the count of characters taken to check
 * that just blanks remain.
 */
#include "app/DecimalNumber.h"

#include <charconv>
#include <cmath>
#include <string>

namespace zr3 {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parses at the start of `text`; *used receives the characters taken.
std::optional<double> Parse(std::string_view text, size_t* used) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  // from_chars refuses a leading plus, so the sign is kept apart and applied to the result.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string number;
  size_t j = i;
  bool digits = false;
  while (j < text.size() && IsDigit(text[j])) number += text[j++], digits = true;
  if (j < text.size() && (text[j] == '.' || text[j] == ',')) {
    // A separator without digits after it still ends a number ("22," is 22).
    const size_t dot = j++;
    std::string fraction;
    while (j < text.size() && IsDigit(text[j])) fraction += text[j++];
    if (!fraction.empty()) {
      number += "." + fraction;
      digits = true;
    } else if (!digits) {
      j = dot;
    }
  }
  if (!digits) return std::nullopt;
  // An exponent belongs to the number only when it is complete.
  if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
    // k runs ahead while j stays behind the mantissa: "5e+" ends after the 5, and
    // ParseDecimalExact then refuses the text.
    size_t k = j + 1;
    std::string exponent = "e";
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) exponent += text[k++];
    if (k < text.size() && IsDigit(text[k])) {
      while (k < text.size() && IsDigit(text[k])) exponent += text[k++];
      number += exponent;
      j = k;
    }
  }
  double v = 0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
  // A value too large for double, such as 1e999, gives nothing instead of infinity.
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  if (used) *used = j;
  return negative ? -v : v;
}

}  // namespace

std::optional<double> ParseDecimalPrefix(std::string_view text) { return Parse(text, nullptr); }

std::optional<double> ParseDecimalExact(std::string_view text) {
  size_t used = 0;
  const std::optional<double> v = Parse(text, &used);
  if (!v) return v;
  while (used < text.size() && IsBlank(text[used])) ++used;
  if (used != text.size()) return std::nullopt;
  return v;
}

}  // namespace zr3
