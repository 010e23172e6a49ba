#pragma once
// Plain stand-ins for the verifier selection and the conditions dialog: a
// list of names that can be typed into, and three fields checked against
// their limits.
#include "windows/StartDialogs.h"

namespace zr3 {

class InterimStartDialogs final : public IStartDialogs {
 public:
  void ChooseVerifier(QWidget* parent, const std::vector<std::string>& names,
                      const std::string& preselect, bool editMode, VerifierDone done) override;
  void EditConditions(QWidget* parent, VerificationConditions& conditions,
                      std::function<void()> done) override;
};

}  // namespace zr3
