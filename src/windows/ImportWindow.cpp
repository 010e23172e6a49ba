/*
 * Shows the import's current text and passes a cancel wish to the handler its owner sets.
 */
#include "windows/ImportWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zr3 {

ImportWindow::ImportWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("ImportWindow");
  setWindowTitle(QStringLiteral("Импорт данных"));
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  text_ = new QLabel(QStringLiteral("---"), this);
  text_->setObjectName("1044");
  text_->setAlignment(Qt::AlignCenter);
  layout->addWidget(text_);
  auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
  cancel->setObjectName("1045");
  cancel->setAccessibleName(cancel->text());
  connect(cancel, &QPushButton::clicked, this, &ImportWindow::reject);
  layout->addWidget(cancel, 0, Qt::AlignCenter);
  // 212 x 47 dialog units.
  resize(320, 90);
}

void ImportWindow::SetText(const std::string& text) {
  text_->setText(QString::fromStdString(text));
  text_->setAccessibleName(text_->text());
}

QString ImportWindow::Text() const { return text_->text(); }

// QDialog::reject is not called, so the dialog stays open. Escape, the button and the title bar's
// close control end here alike, since QDialog::closeEvent also calls reject(); the owner takes the
// window away with hide().
void ImportWindow::reject() {
  if (cancel_) cancel_();
}

}  // namespace zr3
