#pragma once
// "История изменений": every change of the stored records of a serial after
// their runs, oldest first, to read only.
#include <QDialog>
#include <cstdint>

namespace zr3 {

class ResultsStore;

class RecordHistoryDialog : public QDialog {
  Q_OBJECT
 public:
  RecordHistoryDialog(ResultsStore& results, uint32_t serial, QWidget* parent = nullptr);
};

}  // namespace zr3
