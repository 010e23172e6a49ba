#pragma once
// The one-line input dialog (template 108): a caption, a label over the field
// (static 1043), the text (edit 1167) and, when the text is required, OK
// refused while the field is empty ("Введите "<label>""). Enter in the field
// is swallowed: the operator confirms with OK.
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
  std::string Label() const;
  QLineEdit* Edit() const { return edit_; }

 public slots:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* label_ = nullptr;
  QLineEdit* edit_ = nullptr;
  bool required_;
};

// The serial-number input of acceptance control.
class SerialInputDialog : public InputDialog {
  Q_OBJECT
 public:
  explicit SerialInputDialog(QWidget* parent = nullptr);
};

}  // namespace zr3
