#include "windows/StartDialogs.h"

#include <QDialog>

#include "windows/ConditionsDialog.h"
#include "windows/VerifierListDialog.h"

namespace zr3 {

void StartDialogs::ChooseVerifier(QWidget* parent, bool editRequested, VerifierDone done) {
  std::string verifier;
  const bool chosen =
      RunVerifierSelection(parent, results_, mode_, store_, editRequested, verifier);
  if (done) done(chosen, verifier);
}

void StartDialogs::EditConditions(QWidget* parent, VerificationConditions& conditions,
                                  ConditionsDone done) {
  ConditionsDialog dialog(conditions, store_, parent);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (done) done(accepted);
}

}  // namespace zr3
