#pragma once
// The ambient conditions of a verification (air temperature, atmospheric
// pressure, relative humidity): kept by the front end, stored in the profile,
// copied into every new record. The conditions dialog and the console front
// end both work through this class.
#include <string>
#include <string_view>

#include "app/ProfileStore.h"

namespace zr3 {

struct ConditionLimits {
  float temperatureMin = 18.0f;
  float temperatureMax = 28.0f;
  float pressureMin = 84.0f;
  float pressureMax = 106.7f;
  float humidityMin = 50.0f;
  float humidityMax = 80.0f;
  float temperatureDefault = 24.2f;
  float pressureDefault = 101.99f;
  float humidityDefault = 51.2f;
};

class VerificationConditions {
 public:
  float temperature = 0;  // °C
  float pressure = 0;     // kPa
  float humidity = 0;     // %
  ConditionLimits limits;

  // Reads Settings\ExternalConditions (a missing value reads as 0), then
  // applies the defaults: a stored value is never rejected, it is replaced.
  void Load(const CProfileStore& store);
  // Writes the three values with "%f". False when the profile cannot be written.
  bool Save(CProfileStore& store) const;
  // Each value outside its range (limits inside) becomes its default. A value
  // that is no number at all counts as outside.
  void ApplyDefaults();

  // The dialog's OK check of entered values: empty when all three lie in
  // their ranges, else the message naming the first one that does not
  // ("Температура должна быть задана в пределах 18.00...28.00!").
  std::string Validate() const;
  static std::string Validate(float temperature, float pressure, float humidity,
                              const ConditionLimits& limits);

  // Longest valid leading decimal number of the text ("." or "," as the
  // decimal point); 0 when it has none.
  static float ParseNumber(std::string_view text);
  // The edit filter: only digits and one "."; at most two decimals.
  // "2x" -> "2", "20.555" -> "20.55", "20.5.1" -> "20.51".
  static std::string FilterInput(std::string_view text);
  // The same for an edit with a caret: *cursor (a character position) moves
  // left by the characters removed before it.
  static std::string FilterInput(std::string_view text, int* cursor);

  // The dialog's OK on the three edit texts: converted and checked; when
  // all lie in their ranges they become the values (defaults applied) and
  // the result is empty, otherwise the values stay and the message is
  // returned.
  std::string AcceptEdited(std::string_view temperatureText, std::string_view pressureText,
                           std::string_view humidityText);
  // "%.2f", as the dialog shows a value.
  static std::string EditText(float value);
};

}  // namespace zr3
