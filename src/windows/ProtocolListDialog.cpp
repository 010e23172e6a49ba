#include "windows/ProtocolListDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ProgramSettings.h"
#include "storage/ResultsStore.h"
#include "windows/DialogSupport.h"
#include "windows/RecordHistoryDialog.h"
#include "windows/WidgetPlacement.h"

namespace zr3 {

namespace {

// The quiet time after the last change before scanner input counts as complete. Characters
// arriving 20 ms apart keep restarting it, so the entry is added 1000 ms after the last one.
constexpr int kScannerWaitMs = 1000;

SystemTime Today() {
  const QDate d = QDate::currentDate();
  return SystemTime::Make(d.year(), d.month(), d.day());
}

QFrame* Line(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::HLine);
  f->setFrameShadow(QFrame::Sunken);
  return f;
}

}  // namespace

ProtocolListDialog::ProtocolListDialog(CProfileStore& store,
                                       const std::vector<std::string>& verifiers,
                                       bool useBarCodeScanner, QWidget* parent)
    : QDialog(parent), store_(store), scanner_(useBarCodeScanner) {
  setObjectName(QStringLiteral("ProtocolListDialog"));
  setWindowTitle(QStringLiteral("Протоколы поверки"));
  serial_ = new QLineEdit(this);
  serial_->setObjectName(QStringLiteral("1033"));
  serial_->installEventFilter(this);
  list_ = new QTableWidget(this);
  list_->setObjectName(QStringLiteral("1035"));
  SetUpReportList(list_, {{"№", 80}, {"Серийный номер", 120}});
  auto* removeAll = new QPushButton(QStringLiteral("Удалить все"), this);
  removeAll->setObjectName(QStringLiteral("1059"));
  removeAll->setAutoDefault(false);
  auto* remove = new QPushButton(QStringLiteral("Удалить"), this);
  remove->setObjectName(QStringLiteral("1060"));
  remove->setAutoDefault(false);
  history_ = new QPushButton(QStringLiteral("История изменений..."), this);
  history_->setObjectName(QStringLiteral("HistoryButton"));
  history_->setAutoDefault(false);
  history_->hide();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
  cancel->setObjectName(QStringLiteral("2"));
  cancel->setAutoDefault(false);
  verifier_ = new QComboBox(this);
  verifier_->setObjectName(QStringLiteral("1041"));
  date_ = new QDateEdit(this);
  date_->setObjectName(QStringLiteral("1168"));
  date_->setCalendarPopup(true);
  MakeOneTabStop(date_);
  date_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  maker_ = new QComboBox(this);
  maker_->setObjectName(QStringLiteral("1053"));
  periodical_ = new QCheckBox(QStringLiteral("Периодическая поверка"), this);
  periodical_->setObjectName(QStringLiteral("1063"));
  change_ = new QCheckBox(QStringLiteral("Изменить данные протоколов"), this);
  change_->setObjectName(QStringLiteral("1061"));
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("1042"));
  timer_->setSingleShot(true);
  timer_->setInterval(kScannerWaitMs);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Серийный номер:"), this), 0, 0, 1, 3);
  grid->addWidget(serial_, 1, 0, 1, 3);
  grid->addWidget(list_, 2, 0, 1, 3);
  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(removeAll);
  listButtons->addWidget(remove);
  listButtons->addWidget(history_);
  listButtons->addStretch();
  grid->addLayout(listButtons, 3, 0, 1, 3);
  auto* side = new QVBoxLayout;
  side->addWidget(ok);
  side->addWidget(cancel);
  side->addStretch();
  grid->addLayout(side, 1, 3, 3, 1);
  grid->addWidget(Line(this), 4, 0, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Поверитель:"), this), 5, 0);
  grid->addWidget(new QLabel(QStringLiteral("Дата:"), this), 5, 1);
  grid->addWidget(new QLabel(QStringLiteral("Изготовитель:"), this), 5, 2);
  grid->addWidget(verifier_, 6, 0);
  grid->addWidget(date_, 6, 1);
  grid->addWidget(maker_, 6, 2);
  grid->addWidget(periodical_, 7, 0, 1, 3);
  grid->addWidget(Line(this), 8, 0, 1, 4);
  grid->addWidget(change_, 9, 0, 1, 3);

  // Opening: the stored choices.
  choices_ = ProtocolListChoices::Load(store_, Today());
  date_->setDate(QDate(choices_.date.year, choices_.date.month, choices_.date.day));
  change_->setChecked(choices_.changeData);
  for (const std::string& v : verifiers) verifier_->addItem(Q(v));
  verifier_->setCurrentIndex(choices_.familyInd < verifier_->count() ? choices_.familyInd : -1);
  for (const char* name : kMakerNames) maker_->addItem(QString::fromUtf8(name));
  maker_->setCurrentIndex(choices_.maker);
  UpdateEnabled();

  connect(serial_, &QLineEdit::textChanged, this, [this] {
    if (clearing_) return;
    timer_->stop();
    if (scanner_) timer_->start();
  });
  connect(timer_, &QTimer::timeout, this, &ProtocolListDialog::AddEntry);
  connect(remove, &QPushButton::clicked, this, [this] {
    if (list_->rowCount() > 0 && serials_.Remove(list_->currentRow())) Fill(false);
    serial_->setFocus();
  });
  connect(removeAll, &QPushButton::clicked, this, [this] {
    serials_.Clear();
    Fill(false);
    serial_->setFocus();
  });
  connect(history_, &QPushButton::clicked, this, [this] {
    const int row = list_->currentRow();
    const auto& numbers = serials_.Numbers();
    if (!results_ || row < 0 || row >= static_cast<int>(numbers.size())) return;
    RecordHistoryDialog(*results_, numbers[static_cast<size_t>(row)], this).exec();
  });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(change_, &QCheckBox::clicked, this, &ProtocolListDialog::UpdateEnabled);
  QWidget* order[] = {serial_,   list_, removeAll, remove,      ok,     cancel,
                      verifier_, date_, maker_,    periodical_, change_};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  serial_->setFocus();
  resize(430, 440);
}

// The change box decides whether verifier, date and maker can be edited. The periodical box does
// not depend on it: it is ticked and locked on each call, so accept() saves it as 1.
void ProtocolListDialog::UpdateEnabled() {
  const bool on = change_->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{verifier_, date_, maker_}) w->setEnabled(on);
  periodical_->setChecked(true);
  periodical_->setEnabled(false);
}

bool ProtocolListDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == serial_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // With a scanner Enter is swallowed without adding anything; the timer adds the number once
      // the input has paused.
      if (!scanner_) AddEntry();
      return true;  // never reaches the default button
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ProtocolListDialog::AddEntry() {
  // Needed when the call does not come from the timer, so that no pending timeout follows for the
  // same text.
  timer_->stop();
  const std::string text = S(serial_->text());
  // Emptying the field emits textChanged at once, and without the flag scanner mode would start
  // the timer again for an empty field.
  clearing_ = true;
  serial_->clear();
  clearing_ = false;
  if (serials_.AddEntry(text)) Fill(true);
}

// Row i is serial i after every fill, and the remove button depends on that. A new entry is
// selected and scrolled into view; after a removal nothing stays selected.
void ProtocolListDialog::Fill(bool selectLast) {
  const auto& numbers = serials_.Numbers();
  list_->clearSelection();
  list_->setRowCount(static_cast<int>(numbers.size()));
  for (size_t i = 0; i < numbers.size(); ++i)
    SetListRow(list_, static_cast<int>(i),
               {SerialEntryList::RowNumberText(i), SerialEntryList::SerialText(numbers[i])});
  if (selectLast && !numbers.empty()) {
    const int last = static_cast<int>(numbers.size()) - 1;
    list_->setCurrentCell(last, 0);
    list_->selectRow(last);
    list_->scrollToItem(list_->item(last, 0));
  } else {
    list_->setCurrentCell(-1, -1);
  }
}

void ProtocolListDialog::accept() {
  const QDate d = date_->date();
  choices_.date = SystemTime::Make(d.year(), d.month(), d.day());
  // With no verifier selected the text is empty and the index is -1, and both are saved like that.
  choices_.verifier = S(verifier_->currentText());
  choices_.familyInd = verifier_->currentIndex();
  choices_.changeData = change_->isChecked();
  // Only the second entry gives 1. The first entry, and -1 for no selection, both give 0.
  choices_.maker = maker_->currentIndex() == 1 ? 1 : 0;
  choices_.periodical = periodical_->isChecked() ? 1 : 0;
  // Saved even when the serial list is empty, because that is checked only after the dialog has
  // closed.
  choices_.Save(store_);
  QDialog::accept();
}

void ProtocolListDialog::SetHistorySource(ResultsStore* results) {
  results_ = results;
  history_->setVisible(results_ != nullptr);
}

ProtocolListOutcome RunProtocolListCommand(QWidget* parent, CProfileStore& store,
                                           const std::vector<std::string>& verifiers,
                                           bool useBarCodeScanner, ResultsStore& results,
                                           const ReportDataTargets& targets) {
  ProtocolListDialog dialog(store, verifiers, useBarCodeScanner, parent);
  dialog.SetHistorySource(results.File().IsOpen() ? &results : nullptr);
  if (dialog.exec() != QDialog::Accepted || dialog.Serials().empty()) return {};
  DialogReports own(parent);
  ReportDataTargets t = targets;
  if (!t.reporter) t.reporter = &own;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ProtocolListOutcome out = RunProtocolList(results, dialog.Serials(), dialog.Choices(), t);
  QApplication::restoreOverrideCursor();
  return out;
}

}  // namespace zr3
