#pragma once
// The one-line input dialog (template 108): caption, label (static 1043),
// text (edit 1167), and a required flag that refuses OK while the text is
// empty. Enter in the edit field is swallowed: the operator confirms with OK.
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

  std::string Text() const { return text_; }
  std::string Label() const { return label_; }
  QLineEdit* Edit() const { return edit_; }
  // "Введите \"<label>\"".
  static std::string RequiredMessage(const std::string& label);

 public slots:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* labelControl_ = nullptr;
  QLineEdit* edit_ = nullptr;
  std::string label_;
  std::string text_;
  bool required_;
};

}  // namespace zr3
