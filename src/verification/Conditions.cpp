#include "verification/Conditions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/DecimalNumber.h"
#include "app/Settings.h"
#include "app/StringFormat.h"

namespace zr3 {

namespace {

// Written as a negated inside test because comparisons with NaN are false: NaN then counts as
// outside, which v < lo || v > hi would miss. Both bounds are inside.
bool Outside(float v, float lo, float hi) { return !(v >= lo && v <= hi); }

std::string FixedSix(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v));
  return buf;
}

}  // namespace

void VerificationConditions::Load(const CProfileStore& store) {
  temperature = ParseNumber(ReadSetting(store, settings::kExtTemperature));
  pressure = ParseNumber(ReadSetting(store, settings::kExtPressure));
  humidity = ParseNumber(ReadSetting(store, settings::kExtHumidity));
  // Needed after parsing: a missing value has become 0, which is below all three standard minimums
  // (18, 84 and 50) and so turns into the default.
  ApplyDefaults();
}

bool VerificationConditions::Save(CProfileStore& store) const {
  // The chain stops at the first failed write, so false can mean that earlier values are already
  // stored.
  return WriteSetting(store, settings::kExtTemperature, FixedSix(temperature)) &&
         WriteSetting(store, settings::kExtPressure, FixedSix(pressure)) &&
         WriteSetting(store, settings::kExtHumidity, FixedSix(humidity));
}

void VerificationConditions::ApplyDefaults() {
  if (Outside(temperature, limits.temperatureMin, limits.temperatureMax))
    temperature = limits.temperatureDefault;
  if (Outside(pressure, limits.pressureMin, limits.pressureMax)) pressure = limits.pressureDefault;
  if (Outside(humidity, limits.humidityMin, limits.humidityMax)) humidity = limits.humidityDefault;
}

std::string VerificationConditions::Validate() const {
  return Validate(temperature, pressure, humidity, limits);
}

std::string VerificationConditions::Validate(float t, float p, float h, const ConditionLimits& l) {
  if (Outside(t, l.temperatureMin, l.temperatureMax))
    return gFormat("Температура должна быть задана в пределах %.2f...%.2f!", l.temperatureMin,
                   l.temperatureMax);
  if (Outside(p, l.pressureMin, l.pressureMax))
    return gFormat("Давление должно быть задано в пределах %.2f...%.2f!", l.pressureMin,
                   l.pressureMax);
  if (Outside(h, l.humidityMin, l.humidityMax))
    return gFormat("Влажность должна быть задана в пределах %.2f...%.2f!", l.humidityMin,
                   l.humidityMax);
  return {};
}

float VerificationConditions::ParseNumber(std::string_view text) {
  // Narrowed to float before any range test, so that an entered "106.7" equals the float limit
  // 106.7f instead of differing in the last digits.
  return static_cast<float>(ParseDecimalPrefix(text).value_or(0.0));
}

std::string VerificationConditions::FilterInput(std::string_view in) {
  return FilterInput(in, nullptr);
}

std::string VerificationConditions::AcceptEdited(std::string_view t, std::string_view p,
                                                 std::string_view h) {
  // Parsed into locals first, so a refusal leaves all three fields as they were.
  const float tv = ParseNumber(t), pv = ParseNumber(p), hv = ParseNumber(h);
  std::string message = Validate(tv, pv, hv, limits);
  if (!message.empty()) return message;
  temperature = tv;
  pressure = pv;
  humidity = hv;
  ApplyDefaults();
  return {};
}

std::string VerificationConditions::FilterInput(std::string_view in, int* cursor) {
  std::string text(in);
  // The caret as a byte position, converted back at the end.
  size_t caret = 0;
  if (cursor) {
    int chars = 0;
    while (caret < text.size() && chars < *cursor) {
      ++caret;
      while (caret < text.size() && (static_cast<unsigned char>(text[caret]) & 0xC0) == 0x80)
        ++caret;
      ++chars;
    }
  }
  // A decimal comma is the decimal separator, as on the console ("22,5").
  std::replace(text.begin(), text.end(), ',', '.');
  // Each removal changes the text, and the edit runs the filter again: so
  // remove one offending character per round until none is left.
  for (;;) {
    bool dot = false;
    size_t bad = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9') continue;
      if (c == '.' && !dot) {
        dot = true;
        continue;
      }
      bad = i;
      break;
    }
    if (bad == std::string::npos) break;
    // A multi-byte character goes as a whole.
    size_t n = 1;
    while (bad + n < text.size() && (static_cast<unsigned char>(text[bad + n]) & 0xC0) == 0x80) ++n;
    text.erase(bad, n);
    if (bad < caret) caret = caret >= bad + n ? caret - n : bad;
  }
  const size_t dot = text.find('.');
  if (dot != std::string::npos && text.size() - dot - 1 > 2) text.resize(dot + 3);
  if (cursor) *cursor = static_cast<int>(std::min(caret, text.size()));  // ASCII only now
  return text;
}

std::string VerificationConditions::EditText(float value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(value));
  return buf;
}

}  // namespace zr3
