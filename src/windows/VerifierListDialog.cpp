#include "windows/VerifierListDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/Cp1251.h"
#include "app/Settings.h"
#include "storage/ResultsStore.h"
#include "windows/DialogSupport.h"

namespace zr3 {

VerifierListDialog::VerifierListDialog(std::vector<std::string>& names, std::string& selected,
                                       bool editMode, QWidget* parent)
    : QDialog(parent), names_(names), selected_(selected), editor_(names, selected) {
  list_ = new QTableWidget(this);
  list_->setObjectName(QStringLiteral("1005"));
  SetUpReportList(list_, {{"№", 30}, {"Фамилия", 200}});
  auto* add = new QPushButton(QStringLiteral("Добавить"), this);
  add->setObjectName(QStringLiteral("1009"));
  auto* remove = new QPushButton(QStringLiteral("Удалить"), this);
  remove->setObjectName(QStringLiteral("1010"));
  auto* label = new QLabel(QStringLiteral("Фамилия:"), this);
  label->setObjectName(QStringLiteral("1016"));
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("1013"));
  QDialogButtonBox* buttons = AddOkCancelButtons(this, Qt::Vertical);

  auto* grid = new QGridLayout(this);
  grid->addWidget(list_, 0, 0, 1, 2);
  grid->addWidget(buttons, 0, 2, Qt::AlignTop);
  grid->addWidget(label, 1, 0, 1, 2);
  grid->addWidget(name_, 2, 0, 1, 2);
  grid->addWidget(add, 3, 0);
  grid->addWidget(remove, 3, 1);

  Fill(editor_.Selected());
  connect(list_, &QTableWidget::itemSelectionChanged, this,
          &VerifierListDialog::OnSelectionChanged);
  connect(name_, &QLineEdit::textChanged, this, &VerifierListDialog::OnNameEdited);
  connect(add, &QPushButton::clicked, this, &VerifierListDialog::OnAdd);
  connect(remove, &QPushButton::clicked, this, &VerifierListDialog::OnRemove);
  setObjectName(QStringLiteral("VerifierListDialog"));
  if (editMode) {
    setWindowTitle(QStringLiteral("Редактировать список поверителей"));
  } else {
    // Select mode hides the editing controls but still creates them, because Fill and
    // OnSelectionChanged write to name_ in both modes.
    for (QWidget* w : std::initializer_list<QWidget*>{name_, label, add, remove}) w->hide();
    setWindowTitle(QStringLiteral("Выбрать поверителя"));
  }
  resize(sizeHint().width(), 300);
}

// Rebuilds the table from the editor and selects row `select`; -1 or a row past the end leaves the
// table without a selection. updating_ stays set throughout, since the selection and text changes
// would otherwise reach the handlers and feed a half-built state back into editor_.
void VerifierListDialog::Fill(int select) {
  updating_ = true;
  const auto& rows = editor_.Rows();
  list_->setRowCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i)
    SetListRow(list_, static_cast<int>(i), {VerifierListEditor::RowNumberText(i), rows[i]});
  list_->clearSelection();
  if (select >= 0 && select < list_->rowCount()) {
    list_->selectRow(select);
    list_->setCurrentCell(select, 1);
  }
  editor_.Select(select);
  name_->setText(Q(editor_.ResultSelection()));
  updating_ = false;
}

void VerifierListDialog::OnSelectionChanged() {
  if (updating_) return;
  const auto rows = list_->selectionModel()->selectedRows();
  const int row = rows.isEmpty() ? -1 : rows.first().row();
  // Stops here when the row is already the editor's, so that the name field is not rewritten and
  // its caret does not move.
  if (row == editor_.Selected()) return;
  editor_.Select(row);
  updating_ = true;
  name_->setText(Q(editor_.ResultSelection()));
  updating_ = false;
}

void VerifierListDialog::OnNameEdited(const QString& text) {
  if (updating_) return;
  const std::string kept = editor_.Rename(S(text));
  // updating_ stays false here, so the setText below enters this handler again; the nesting ends
  // once Rename returns its argument unchanged.
  if (kept != S(text)) {
    const int caret = name_->cursorPosition();
    name_->setText(Q(kept));  // changes it again, now within the limit
    // setText leaves the caret at the end, so it is put back, but no further than the new length:
    // caret 41 in a text cut to 40 characters becomes 40.
    name_->setCursorPosition(std::min(caret, static_cast<int>(name_->text().size())));
  }
  const int row = editor_.Selected();
  if (row >= 0) SetListRow(list_, row, {VerifierListEditor::RowNumberText(row), kept});
}

void VerifierListDialog::OnAdd() {
  editor_.Add(S(name_->text()));
  Fill(editor_.Selected());
  list_->setFocus();
}

void VerifierListDialog::OnRemove() {
  // When the editor reports false, the table and the focus stay as they are.
  if (!editor_.RemoveSelected()) return;
  Fill(editor_.Selected());
  list_->setFocus();
}

void VerifierListDialog::accept() {
  // The names go into protocols and the databases as Windows-1251.
  for (const std::string& n : editor_.ResultNames())
    if (const std::string why = cp1251::RefusalText(n); !why.empty()) {
      ShowInformation(this, "«" + n + "»: " + why);
      return;
    }
  names_ = editor_.ResultNames();
  if (editor_.Selected() >= 0)
    selected_ = editor_.ResultSelection();
  else
    selected_.clear();
  QDialog::accept();
}

bool RunVerifierSelection(QWidget* parent, ResultsStore& db, int mode, CProfileStore& store,
                          bool editRequested, std::string& verifier) {
  for (;;) {
    std::vector<std::string> names;
    LoadVerifierNames(db, mode, names);
    const bool edit = EditModeFor(editRequested, names);
    std::string chosen = ReadSetting(store, settings::kPoveritelFamily);
    VerifierListDialog dialog(names, chosen, edit, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    if (chosen.empty()) {
      ShowInformation(parent, kNoVerifierChosen);
      continue;
    }
    verifier = chosen;
    StoreVerifierChoice(chosen, names, edit, mode, db, store);
    return true;
  }
}

// The dialog keeps references to `list` and `selected`, so both must outlive it.
MetrologistDialog::MetrologistDialog(const std::vector<std::string>& list, std::string& selected,
                                     QWidget* parent)
    : QDialog(parent), list_(list), selected_(selected) {
  setObjectName(QStringLiteral("MetrologistDialog"));
  setWindowTitle(QStringLiteral("Список поверителей"));
  names_ = new QComboBox(this);
  names_->setObjectName(QStringLiteral("1065"));
  for (const std::string& n : list) names_->addItem(Q(n));
  // With an empty list the combo box stays at index -1, and accept() passes that index to
  // CheckMetrologistChoice.
  if (!list.empty()) names_->setCurrentIndex(MetrologistPreselection(list, selected));
  QDialogButtonBox* buttons = AddOkCancelButtons(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Поверитель:"), this));
  layout->addWidget(names_);
  layout->addWidget(buttons);
  setMinimumWidth(260);
}

void MetrologistDialog::accept() {
  const std::string message = CheckMetrologistChoice(list_, names_->currentIndex());
  if (!message.empty()) {
    ShowInformation(this, message);
    return;
  }
  selected_ = S(names_->currentText());
  QDialog::accept();
}

}  // namespace zr3
