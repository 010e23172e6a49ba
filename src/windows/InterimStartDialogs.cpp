/*
 * Builds two dialogs in code and hands their outcome to callbacks. Both are shown with open(),
 * which returns at once, so the caller learns of the end only through done, and the dialogs delete
 * themselves after closing. The name dialog reports the chosen name and a list of names; the
 * conditions dialog writes checked values into the caller's object before its callback runs.
 */
#include "windows/InterimStartDialogs.h"

#include <algorithm>
#include <memory>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/FileHelpers.h"
#include "app/ProfileStore.h"
#include "verification/Conditions.h"

namespace zr3 {

namespace {
// Only the cancel side is connected. Each caller connects accepted itself, because it has work or
// checks to do around d->accept().
QDialogButtonBox* OkCancel(QDialog* d) {
  auto* buttons = new QDialogButtonBox(d);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return buttons;
}
}  // namespace

void InterimStartDialogs::ChooseVerifier(QWidget* parent, const std::vector<std::string>& names,
                                         const std::string& preselect, bool editMode,
                                         VerifierDone done) {
  auto* d = new QDialog(parent);
  d->setObjectName("VerifierDialog");
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowTitle(QStringLiteral("Выбор поверителя"));
  auto* layout = new QVBoxLayout(d);
  auto* label = new QLabel(QStringLiteral("Поверитель:"), d);
  auto* combo = new QComboBox(d);
  combo->setObjectName("VerifierList");
  combo->setEditable(true);
  combo->setAccessibleName(QStringLiteral("Поверитель"));
  label->setBuddy(combo);
  for (const auto& n : names) combo->addItem(QString::fromStdString(n));
  combo->setCurrentIndex(combo->findText(QString::fromStdString(preselect)));
  // A name outside the list gives index -1; it is then put in as typed text.
  if (combo->currentIndex() < 0) combo->setEditText(QString::fromStdString(preselect));
  layout->addWidget(label);
  layout->addWidget(combo);
  auto* buttons = OkCancel(d);
  layout->addWidget(buttons);
  // Shared by both handlers, which copy their captures, so that done runs at most once.
  auto finished = std::make_shared<bool>(false);
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, [=] {
    std::vector<std::string> list = names;
    const std::string name = combo->currentText().trimmed().toStdString();
    // With names A and B in edit mode, " C " is trimmed to "C" and the list comes back as A, B, C,
    // while "A" leaves it unchanged. Outside edit mode a new name is returned but not added.
    if (editMode && !name.empty() && std::find(list.begin(), list.end(), name) == list.end())
      list.push_back(name);
    *finished = true;
    d->accept();
    done(true, name, list);
  });
  QObject::connect(d, &QDialog::rejected, d, [=] {
    if (*finished) return;
    *finished = true;
    done(false, {}, names);
  });
  d->open();
}

void InterimStartDialogs::EditConditions(QWidget* parent, VerificationConditions& c,
                                         std::function<void()> done) {
  auto* d = new QDialog(parent);
  d->setObjectName("ConditionsDialog");
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowTitle(QStringLiteral("Условия поверки"));
  auto* form = new QFormLayout(d);
  auto field = [&](const char* name, float v) {
    auto* e = new QLineEdit(QString::fromStdString(VerificationConditions::EditText(v)), d);
    e->setAccessibleName(QString::fromUtf8(name));
    form->addRow(QString::fromUtf8(name), e);
    return e;
  };
  QLineEdit* t = field("Температура, гр.С", c.temperature);
  QLineEdit* p = field("Давление, кПа", c.pressure);
  QLineEdit* h = field("Влажность, %", c.humidity);
  auto* buttons = OkCancel(d);
  form->addRow(buttons);
  // The handlers run after this function has returned, so the caller's object must outlive the
  // dialog.
  VerificationConditions* target = &c;
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, [=] {
    const float tv = VerificationConditions::ParseNumber(t->text().toStdString());
    const float pv = VerificationConditions::ParseNumber(p->text().toStdString());
    const float hv = VerificationConditions::ParseNumber(h->text().toStdString());
    // All three values are checked before the first is stored, so a refusal leaves the conditions
    // untouched and the dialog open.
    const std::string error = VerificationConditions::Validate(tv, pv, hv, target->limits);
    if (!error.empty()) {
      ShowAppMessageBox(error, "Информация", 0x40);
      return;
    }
    target->temperature = tv;
    target->pressure = pv;
    target->humidity = hv;
    target->Save(AppProfile());
    d->accept();
  });
  // The finished signal comes after OK and after cancel alike, so done runs in both cases.
  QObject::connect(d, &QDialog::finished, d, [done](int) { done(); });
  d->open();
}

}  // namespace zr3
