#pragma once
// "Импорт данных" (template 146): a static text (1044, "---" at first,
// centred) and "Отмена" (1045), which only notes the wish: the merge is one
// statement and runs to its end.
#include <QDialog>
#include <functional>
#include <string>

class QLabel;

namespace zr3 {

class ImportWindow : public QDialog {
  Q_OBJECT
 public:
  explicit ImportWindow(QWidget* parent = nullptr);
  void SetText(const std::string& text);
  QString Text() const;
  void SetCancelHandler(std::function<void()> handler) { cancel_ = std::move(handler); }

 protected:
  void reject() override;  // Escape, "Отмена": noted, the window stays

 private:
  QLabel* text_ = nullptr;
  std::function<void()> cancel_;
};

}  // namespace zr3
