#pragma once
// "Условия поверки": the ambient temperature, pressure and humidity of the
// next verifications. Each edit takes digits and one "." with at most two
// decimals; OK refuses a value outside its range with the range named;
// confirmed values go to Settings\ExternalConditions.
#include <QDialog>

#include "app/ProfileStore.h"
#include "verification/Conditions.h"

class QLineEdit;

namespace zr3 {

class ConditionsDialog : public QDialog {
  Q_OBJECT
 public:
  // `conditions` (the main window's) takes the values on OK.
  ConditionsDialog(VerificationConditions& conditions, CProfileStore& store,
                   QWidget* parent = nullptr);

  void accept() override;

 private:
  void Filter(QLineEdit* edit);

  VerificationConditions& conditions_;
  CProfileStore& store_;
  QLineEdit* temperature_;
  QLineEdit* pressure_;
  QLineEdit* humidity_;
};

}  // namespace zr3
