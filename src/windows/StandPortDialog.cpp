#include "windows/StandPortDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/FileHelpers.h"
#include "links/CCommPortClass.h"
#include "windows/DialogSupport.h"

namespace zr3 {

PortTable PortTable::Probe(bool probing) {
  PortTable t;
  // Port n sits at index n - 1, so COM1 is entry 0. With probing false the || stops early: no port
  // is probed and each entry becomes 1.
  for (int n = 1; n <= kPln5PortCount; ++n)
    t.present[n - 1] = !probing || CCommPortClass::Probe(n) ? 1 : 0;
  return t;
}

StandPortDialog::StandPortDialog(const PortTable& table, int currentPort,
                                 std::function<std::string(int)> pathOf, QWidget* parent)
    : QDialog(parent), pathOf_(std::move(pathOf)) {
  setObjectName("StandPortDialog");
  setWindowTitle(QString::fromUtf8(kPln5PortDialogCaption));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QString::fromUtf8(kPln5PortLabel), this);
  list_ = new QComboBox(this);
  list_->setObjectName("1001");
  list_->setAccessibleName(QString::fromUtf8(kPln5PortLabel));
  label->setBuddy(list_);
  choice_.Init(table.present, currentPort);
  // Never an empty choice: without a port chosen before, the first present one.
  if (choice_.Selected() < 0 && !choice_.Items().empty()) choice_.Select(0);
  for (size_t i = 0; i < choice_.Items().size(); ++i) {
    list_->addItem(QString::fromStdString(choice_.Items()[i]));
    const int port = choice_.PortAt(static_cast<int>(i));
    if (pathOf_)
      list_->setItemData(static_cast<int>(i), QString::fromStdString(pathOf_(port)),
                         Qt::ToolTipRole);
  }
  list_->setCurrentIndex(choice_.Selected());
  path_ = new QLabel(this);
  path_->setObjectName("PortDevicePath");
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  connect(list_, &QComboBox::currentIndexChanged, this, [this](int i) {
    choice_.Select(i);
    ShowPath();
  });
  layout->addWidget(label);
  layout->addWidget(list_);
  layout->addWidget(path_);
  layout->addWidget(AddOkCancelButtons(this));
  ShowPath();
  setMinimumWidth(300);
}

// The label stays empty when the selection gives no positive port number or when no pathOf_ was
// supplied.
void StandPortDialog::ShowPath() {
  const int port = choice_.PortAt(choice_.Selected());
  path_->setText(port > 0 && pathOf_
                     ? QStringLiteral("Устройство: ") + QString::fromStdString(pathOf_(port))
                     : QString());
  path_->setAccessibleName(path_->text());
}

void StandPortDialog::accept() {
  std::string message;
  if (!choice_.Accept(&port_, &message)) {
    ShowAppMessageBox(message, "Информация", 0x40);
    return;
  }
  QDialog::accept();
}

}  // namespace zr3
