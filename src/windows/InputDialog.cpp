/*
 * Asks for one line of text and keeps the dialog open until the text passes the check or the
 * operator cancels. The OK button leads to accept(), which tests label and text together, while
 * the event filter on the field keeps Enter from reaching the default button. Text() returns the
 * field as typed, without trimming.
 */
#include "windows/InputDialog.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "verification/AcceptanceControl.h"
#include "windows/DialogSupport.h"

namespace zr3 {

InputDialog::InputDialog(const std::string& caption, const std::string& label,
                         const std::string& text, bool required, QWidget* parent)
    : QDialog(parent), required_(required) {
  setObjectName(QStringLiteral("InputDialog"));
  setWindowTitle(Q(caption));
  label_ = new QLabel(Q(label), this);
  label_->setObjectName(QStringLiteral("1043"));
  edit_ = new QLineEdit(Q(text), this);
  edit_->setObjectName(QStringLiteral("1167"));
  edit_->setAccessibleName(Q(label));
  label_->setBuddy(edit_);
  edit_->installEventFilter(this);
  QDialogButtonBox* buttons = AddOkCancelButtons(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(edit_);
  layout->addWidget(buttons);
  setMinimumWidth(260);
}

std::string InputDialog::Text() const { return S(edit_->text()); }
std::string InputDialog::Label() const { return S(label_->text()); }

bool InputDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Returning true stops the key here; otherwise QDialog would get it and click the default OK.
    // Key_Enter is the keypad's key.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void InputDialog::accept() {
  // An empty message means the text is acceptable.
  const std::string message = RequiredTextMessage(Label(), Text(), required_);
  if (!message.empty()) {
    ShowInformation(this, message);
    return;
  }
  QDialog::accept();
}

SerialInputDialog::SerialInputDialog(QWidget* parent)
    : InputDialog(kSerialInputCaption, kSerialInputLabel, "", true, parent) {
  // Replaces the name the base constructor has just set.
  setObjectName(QStringLiteral("SerialInputDialog"));
}

}  // namespace zr3
