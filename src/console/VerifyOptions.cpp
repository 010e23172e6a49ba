#include "console/VerifyOptions.h"

#include <algorithm>

#include "app/DecimalNumber.h"
#include "app/UserInterface.h"

namespace zr3 {

bool ApplyConditionOptions(const FrontEndOptions& o, VerificationConditions& c,
                           std::string* message, bool* given) {
  // Working copies: `c` is written only after all three have passed.
  float t = c.temperature, p = c.pressure, h = c.humidity;
  bool any = false;
  auto take = [&](const std::string& text, float& v) {
    if (text.empty()) return;
    any = true;
    // Text that does not parse counts as 0 and then faces the same limits as a real value.
    v = static_cast<float>(ParseDecimalExact(text).value_or(0.0));
  };
  take(o.temperature, t);
  take(o.pressure, p);
  take(o.humidity, h);
  if (given) *given = any;
  const std::string refusal = VerificationConditions::Validate(t, p, h, c.limits);
  if (!refusal.empty()) {
    if (message) *message = refusal;
    return false;
  }
  c.temperature = t;
  c.pressure = p;
  c.humidity = h;
  return true;
}

bool OfferVerifierForList(ResultsStore& db, int mode, const std::string& name,
                          const AskFunction& ask) {
  std::vector<std::string> names;
  if (!db.ReadVerifierNames(names, mode)) return false;
  if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  const std::string question = "Поверителя «" + name + "» нет в списке поверителей" +
                               (mode == 1 ? " техконтроля" : "") + ". Добавить его в список?";
  if (ask(question, "Подтверждение выполнения", mb::kQuestion) != mb::kIdYes) return false;
  names.push_back(name);
  // Never into a damaged file; the run's own check then says why.
  if (!ResultsFile::CheckWholeFile(db.File().Path(), nullptr)) return false;
  return db.WriteVerifierNames(names, mode);
}

}  // namespace zr3
