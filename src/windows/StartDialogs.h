#pragma once
// The dialogs that starting a verification may open besides the stand port
// dialog: the verifier selection and the verification conditions. Each opens
// without blocking the window thread and reports on it when it ends. The
// main window takes whatever implementation it is given; the interim one
// (InterimStartDialogs) serves until the verifier list and conditions
// dialogs replace it.
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace zr3 {

class VerificationConditions;

class IStartDialogs {
 public:
  virtual ~IStartDialogs() = default;
  // The verifier list of the current mode; `preselect` from
  // "PoveritelFamily"; `editMode` when the list is empty or editing was
  // asked for. `done(ok, name)`: OK with the chosen name (maybe empty), or
  // Cancel; in edit mode `names` is the edited list.
  using VerifierDone =
      std::function<void(bool ok, const std::string& name, const std::vector<std::string>& names)>;
  virtual void ChooseVerifier(QWidget* parent, const std::vector<std::string>& names,
                              const std::string& preselect, bool editMode, VerifierDone done) = 0;
  // Edits the conditions in place (and stores them on OK); `done` whatever
  // the button.
  virtual void EditConditions(QWidget* parent, VerificationConditions& conditions,
                              std::function<void()> done) = 0;
};

}  // namespace zr3
