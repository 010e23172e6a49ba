#pragma once
// "Приемочный контроль": the acceptance sheet of one stored record (header
// line and the list of checks), modal, closed with "Закрыть".
#include <QDialog>

#include "verification/AcceptanceSheet.h"

class QLabel;
class QTableWidget;

namespace zr3 {

class ResultsStore;

class AcceptanceControlWindow : public QDialog {
  Q_OBJECT
 public:
  explicit AcceptanceControlWindow(const AcceptanceSheet& sheet, QWidget* parent = nullptr);

 private:
  QLabel* header_;
  QTableWidget* list_;
};

// Command 32794: the serial number asked for, the newest result of it (in
// either mode) looked up, its sheet shown. False when nothing was shown.
bool RunAcceptanceControlCommand(QWidget* parent, ResultsStore& db);

}  // namespace zr3
