#include "windows/ConditionsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "windows/DialogSupport.h"

namespace zr3 {

ConditionsDialog::ConditionsDialog(VerificationConditions& conditions, CProfileStore& store,
                                   QWidget* parent)
    : QDialog(parent), conditions_(conditions), store_(store) {
  setObjectName(QStringLiteral("ConditionsDialog"));
  setWindowTitle(QStringLiteral("Условия поверки"));
  auto* form = new QFormLayout;
  auto edit = [&](int id, float value, const char* label) {
    auto* e = new QLineEdit(Q(VerificationConditions::EditText(value)), this);
    e->setObjectName(QString::number(id));
    form->addRow(new QLabel(QString::fromUtf8(label), this), e);
    // Connected after the initial text is set, so that text does not pass through Filter. The slot
    // captures e by value because it outlives this constructor, whereas the outer lambda may
    // capture by reference.
    connect(e, &QLineEdit::textChanged, this, [this, e] { Filter(e); });
    return e;
  };
  temperature_ = edit(1046, conditions.temperature, "Температура, гр.С:");
  pressure_ = edit(1018, conditions.pressure, "Атмосферное давление, кПа:");
  humidity_ = edit(1021, conditions.humidity, "Относительная влажность, %:");

  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  QDialogButtonBox* buttons = AddOkCancelButtons(this, Qt::Horizontal, &ok, &cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setTabOrder(temperature_, pressure_);
  setTabOrder(pressure_, humidity_);
  setTabOrder(humidity_, ok);
  setTabOrder(ok, cancel);
}

void ConditionsDialog::Filter(QLineEdit* edit) {
  const std::string text = S(edit->text());
  int caret = edit->cursorPosition();
  const std::string filtered = VerificationConditions::FilterInput(text, &caret);
  // This return ends the recursion: setText below emits textChanged and so calls Filter again.
  if (filtered == text) return;
  edit->setText(Q(filtered));  // runs the filter once more, which finds nothing
  // setText moves the cursor to the end; the caret adjusted by FilterInput puts it back where the
  // operator was typing.
  edit->setCursorPosition(caret);
}

void ConditionsDialog::accept() {
  VerificationConditions edited = conditions_;
  const std::string message =
      edited.AcceptEdited(S(temperature_->text()), S(pressure_->text()), S(humidity_->text()));
  if (!message.empty()) {
    ShowInformation(this, message);
    return;
  }
  conditions_.temperature = edited.temperature;
  conditions_.pressure = edited.pressure;
  conditions_.humidity = edited.humidity;
  conditions_.Save(store_);
  QDialog::accept();
}

}  // namespace zr3
