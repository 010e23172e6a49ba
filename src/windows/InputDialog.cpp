#include "windows/InputDialog.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/FileHelpers.h"

namespace zr3 {

InputDialog::InputDialog(const std::string& caption, const std::string& label,
                         const std::string& text, bool required, QWidget* parent)
    : QDialog(parent), label_(label), text_(text), required_(required) {
  setObjectName("InputDialog");
  setWindowTitle(QString::fromStdString(caption));
  auto* layout = new QVBoxLayout(this);
  labelControl_ = new QLabel(QString::fromStdString(label), this);
  labelControl_->setObjectName("1043");
  edit_ = new QLineEdit(QString::fromStdString(text), this);
  edit_->setObjectName("1167");
  edit_->setAccessibleName(QString::fromStdString(label));
  labelControl_->setBuddy(edit_);
  edit_->installEventFilter(this);
  layout->addWidget(labelControl_);
  layout->addWidget(edit_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("1");
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("2");
  connect(buttons, &QDialogButtonBox::accepted, this, &InputDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &InputDialog::reject);
  layout->addWidget(buttons);
}

std::string InputDialog::RequiredMessage(const std::string& label) {
  return "Введите \"" + label + "\"";
}

void InputDialog::accept() {
  label_ = labelControl_->text().toStdString();
  text_ = edit_->text().toStdString();
  if (required_ && text_.empty()) {
    ShowAppMessageBox(RequiredMessage(label_), "Информация", 0x40);
    return;
  }
  QDialog::accept();
}

bool InputDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace zr3
