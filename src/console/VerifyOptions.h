#pragma once
// What the verify command takes from its command line before a run: the
// conditions (with the limits and messages of the conditions dialog) and a
// verifier that the verifier list of the mode does not hold yet.
#include <functional>
#include <string>

#include "console/FrontEndOptions.h"
#include "storage/ResultsStore.h"
#include "verification/Conditions.h"

namespace zr3 {

// Takes the values given with --temperature/--pressure/--humidity (the
// others stay as stored) and checks all three as the dialog's OK does.
// False with the dialog's message ("Температура должна быть задана в
// пределах 18.00...28.00!") when one is refused; `c` is then unchanged.
// *given: whether any value was given.
bool ApplyConditionOptions(const FrontEndOptions& o, VerificationConditions& c,
                           std::string* message, bool* given);

// A question through the front end's observer (text, caption, style) -> answer.
using AskFunction = std::function<int(const std::string&, const std::string&, unsigned)>;

// When `name` is not in the verifier list of `mode`, asks whether to add it
// and adds it on "yes". True when the list holds the name afterwards.
bool OfferVerifierForList(ResultsStore& db, int mode, const std::string& name,
                          const AskFunction& ask);

}  // namespace zr3
