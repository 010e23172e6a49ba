#pragma once
// The one-line input dialog: a caption, a label over the field and, when the
// text is required, OK refused while the field is empty ("Введите "<label>"").
// Enter in the field is swallowed: the operator confirms with OK.
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;

namespace zr3 {

class InputDialog : public QDialog {
  Q_OBJECT
 public:
  InputDialog(const std::string& caption, const std::string& label, const std::string& text,
              bool required, QWidget* parent = nullptr);

  std::string Text() const;
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* label_;
  QLineEdit* edit_;
  bool required_;
};

// The serial-number input of acceptance control.
class SerialInputDialog : public InputDialog {
  Q_OBJECT
 public:
  explicit SerialInputDialog(QWidget* parent = nullptr);
};

}  // namespace zr3
