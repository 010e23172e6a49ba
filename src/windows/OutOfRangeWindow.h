#pragma once
// "Параметры вне диапазона" (template 130): the values of the current run
// that fell outside their limits, from the list the run appends to.
// "Закрыть" and Enter both clear the list and hide the window.
#include <QDialog>

#include "reports/OutOfRangeList.h"

class QTreeWidget;

namespace zr3 {

class OutOfRangeWindow : public QDialog {
  Q_OBJECT
 public:
  OutOfRangeWindow(OutOfRangeList& list, QWidget* parent = nullptr);

  // Refill the rows from the list and show the window.
  void RefillAndShow();
  // Refill the rows from the list.
  void Refill();
  // Rows and list cleared, window hidden ("Закрыть", Enter).
  void ClearAndHide();
  // The run cleared the list: rows cleared, window hidden. The list is left
  // alone, the run may already have appended to it again.
  void HideRows();
  QTreeWidget* Rows() const { return rows_; }

 signals:
  // Shown with this many rows.
  void Shown(int rows);

 protected:
  void accept() override { ClearAndHide(); }
  void reject() override { ClearAndHide(); }
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void FitColumns();
  OutOfRangeList& list_;
  QTreeWidget* rows_ = nullptr;
};

}  // namespace zr3
