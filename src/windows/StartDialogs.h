#pragma once
// The dialogs that starting a verification may open besides the stand port
// dialog: the verifier selection and the verification conditions. Each
// reports on the window thread when it ends. The main window takes whatever
// implementation it is given (tests give scripted ones); StartDialogs opens
// the operator's real dialogs.
#include <functional>
#include <string>

#include "app/ProfileStore.h"

class QWidget;

namespace zr3 {

class ResultsStore;
class VerificationConditions;

class IStartDialogs {
 public:
  virtual ~IStartDialogs() = default;
  // The verifier selection (also commands 32783 and 32775): the list of the
  // current mode, in edit mode when asked or when the list is empty, the
  // stored choice preselected; a confirmed choice is stored
  // ("PoveritelFamily", and after an edit the list in the results file).
  // `done(chosen, name)`; not chosen after Cancel.
  using VerifierDone = std::function<void(bool chosen, const std::string& name)>;
  virtual void ChooseVerifier(QWidget* parent, bool editRequested, VerifierDone done) = 0;
  // Edits the conditions in place (and stores them on OK); `done(accepted)`
  // whatever the button: false after "Отмена".
  using ConditionsDone = std::function<void(bool accepted)>;
  virtual void EditConditions(QWidget* parent, VerificationConditions& conditions,
                              ConditionsDone done) = 0;
};

// "Список поверителей" through RunVerifierSelection and "Условия поверки",
// both modal.
class StartDialogs final : public IStartDialogs {
 public:
  StartDialogs(ResultsStore& results, int mode, CProfileStore& store)
      : results_(results), mode_(mode), store_(store) {}
  void ChooseVerifier(QWidget* parent, bool editRequested, VerifierDone done) override;
  void EditConditions(QWidget* parent, VerificationConditions& conditions,
                      ConditionsDone done) override;

 private:
  ResultsStore& results_;
  int mode_;
  CProfileStore& store_;
};

}  // namespace zr3
