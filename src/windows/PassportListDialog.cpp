#include "windows/PassportListDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "app/Clock.h"
#include "app/Cp1251.h"
#include "windows/DialogSupport.h"

namespace zr3 {

namespace {

// Template positions are dialog units of an 8-point font.
struct DialogUnits {
  explicit DialogUnits(const QWidget& w) {
    const QFontMetrics m(w.font());
    x = m.averageCharWidth();
    y = m.height();
  }
  QRect operator()(int left, int top, int width, int height) const {
    return QRect(left * x / 4, top * y / 8, width * x / 4, height * y / 8);
  }
  int x, y;
};

QDate ToQDate(const SystemTime& t) { return QDate(t.year, t.month, t.day); }
SystemTime FromQDate(const QDate& d) { return SystemTime::Make(d.year(), d.month(), d.day()); }

template <typename T>
T* Place(QWidget* parent, const DialogUnits& du, const char* id, int l, int t, int w, int h) {
  T* widget = new T(parent);
  if (id) widget->setObjectName(QString::fromLatin1(id));
  widget->setGeometry(du(l, t, w, h));
  return widget;
}

// A text is never cut: where the font is wider than the template's, its
// control grows to the text (there is room to its right).
template <typename T>
T* FitText(T* widget) {
  const int room = widget->parentWidget()->width() - widget->x();
  const int want = std::min(widget->sizeHint().width(), room);
  if (want > widget->width()) widget->resize(want, widget->height());
  return widget;
}

QLabel* Text(QWidget* parent, const DialogUnits& du, const char* text, int l, int t, int w, int h) {
  QLabel* label = Place<QLabel>(parent, du, nullptr, l, t, w, h);
  label->setText(QString::fromUtf8(text));
  return FitText(label);
}

QCheckBox* Check(QWidget* parent, const DialogUnits& du, const char* id, const char* text, int l,
                 int t, int w, int h) {
  QCheckBox* box = Place<QCheckBox>(parent, du, id, l, t, w, h);
  box->setText(QString::fromUtf8(text));
  return FitText(box);
}

}  // namespace

PassportListDialog::PassportListDialog(PassportListValues& values, CProfileStore& store,
                                       bool useScanner, QWidget* parent)
    : QDialog(parent), values_(values), store_(store), rule_(useScanner) {
  setObjectName("PassportListDialog");
  const DialogUnits du(*this);
  setFixedSize(du(0, 0, 224, 246).size());

  Text(this, du, "Серийный номер:", 7, 7, 60, 8);
  serial_ = Place<QLineEdit>(this, du, "1033", 7, 16, 154, 14);
  serial_->installEventFilter(this);
  list_ = Place<QTableWidget>(this, du, "1035", 7, 32, 154, 118);
  list_->setColumnCount(2);
  list_->setHorizontalHeaderLabels({QString::fromUtf8("№"), QString::fromUtf8("Серийный номер")});
  list_->setColumnWidth(0, 80);
  list_->setColumnWidth(1, 120);
  list_->verticalHeader()->hide();
  list_->setShowGrid(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* removeAll = Place<QPushButton>(this, du, "1059", 7, 152, 55, 14);
  removeAll->setText(QString::fromUtf8("Удалить все"));
  removeAll->setAutoDefault(false);
  auto* remove = Place<QPushButton>(this, du, "1060", 64, 152, 50, 14);
  remove->setText(QString::fromUtf8("Удалить"));
  remove->setAutoDefault(false);
  auto* ok = Place<QPushButton>(this, du, "1", 167, 14, 50, 14);
  ok->setText(QStringLiteral("OK"));
  ok->setDefault(true);
  auto* cancel = Place<QPushButton>(this, du, "2", 167, 31, 50, 14);
  cancel->setText(QString::fromUtf8("Отмена"));
  cancel->setAutoDefault(false);

  // The verifier fields are hidden: their stored values go back unchanged.
  Text(this, du, "Поверитель:", 167, 51, 44, 8)->hide();
  verifierName_ = Place<QLineEdit>(this, du, "1169", 167, 61, 31, 14);
  verifierName_->hide();
  Text(this, du, "Дата:", 167, 79, 20, 8)->hide();
  verifierDate_ = Place<QDateEdit>(this, du, "1168", 167, 89, 37, 15);
  verifierDate_->hide();

  auto* line = Place<QFrame>(this, du, nullptr, 7, 173, 210, 1);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  Text(this, du, "Инженер ОТК:", 7, 176, 50, 8);
  engineerName_ = Place<QLineEdit>(this, du, "1171", 7, 186, 81, 14);
  Text(this, du, "Дата:", 92, 176, 20, 8);
  engineerDate_ = Place<QDateEdit>(this, du, "1170", 92, 186, 76, 15);
  engineerDate_->setCalendarPopup(true);
  engineerDate_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  duplicate_ = Check(this, du, "1047", "Дубликат", 7, 202, 49, 10);
  periodical_ = Check(this, du, "1062", "Периодическая поверка", 92, 202, 99, 10);
  noNextDate_ = Check(this, du, "1050", "Не печатать дату следующей поверки", 7, 211, 145, 10);
  passportPdf_ = Check(this, du, "1054", "Создать PDF файл паспорта", 7, 221, 113, 10);
  protocolPdf_ = Check(this, du, "1056", "Создать PDF файл протокола поверки", 7, 230, 147, 10);

  timer_ = new QTimer(this);
  timer_->setObjectName("1042");
  timer_->setSingleShot(true);
  timer_->setInterval(SerialEntryRule::kDelayMs);

  connect(serial_, &QLineEdit::textChanged, this, [this] {
    if (!clearing_) Apply(rule_.OnTextChanged());
  });
  connect(timer_, &QTimer::timeout, this, [this] { Apply(rule_.OnTimer()); });
  connect(removeAll, &QPushButton::clicked, this, [this] { RemoveAll(); });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(duplicate_, &QCheckBox::toggled, this, [this](bool on) { values_.duplicate = on; });
  connect(ok, &QPushButton::clicked, this, &PassportListDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &PassportListDialog::reject);

  // Opening.
  Fill(true);
  LoadPassportListValues(store_, Clock().LocalNow(), values_);
  verifierDate_->setDate(ToQDate(values_.verifierDate));
  engineerDate_->setDate(ToQDate(values_.engineerDate));
  verifierName_->setText(QString::fromStdString(values_.verifierName));
  engineerName_->setText(QString::fromStdString(values_.engineerName));
  setWindowTitle(QString::fromStdString(values_.title));
  duplicate_->setChecked(values_.duplicate);
  noNextDate_->setChecked(false);
  passportPdf_->setChecked(values_.passportPdf);
  protocolPdf_->setChecked(values_.protocolPdf);
  if (values_.forceDuplicate) duplicate_->setEnabled(false);
  periodical_->hide();
  periodical_->setChecked(false);
  values_.periodical = false;
  serial_->setFocus();
}

bool PassportListDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == serial_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Consumed either way: Enter never reaches the default button.
      Apply(rule_.OnEnter());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void PassportListDialog::Apply(SerialEntryRule::Action action) {
  switch (action) {
    case SerialEntryRule::Action::kNone: break;
    case SerialEntryRule::Action::kStopTimer: timer_->stop(); break;
    case SerialEntryRule::Action::kRestartTimer: timer_->start(); break;
    case SerialEntryRule::Action::kAddEntry:
      timer_->stop();
      AddEntry();
      break;
  }
}

void PassportListDialog::AddEntry() {
  const std::string text = serial_->text().toStdString();
  clearing_ = true;
  serial_->clear();
  clearing_ = false;
  if (values_.serials.Add(text)) Fill(true);
}

void PassportListDialog::Fill(bool selectLast) {
  const auto& serials = values_.serials.Serials();
  list_->clearContents();
  list_->setRowCount(static_cast<int>(serials.size()));
  for (size_t i = 0; i < serials.size(); ++i) {
    list_->setItem(static_cast<int>(i), 0,
                   new QTableWidgetItem(QString::fromStdString(PassportSerialList::RowNumberText(i))));
    list_->setItem(static_cast<int>(i), 1,
                   new QTableWidgetItem(QString::fromStdString(PassportSerialList::SerialText(serials[i]))));
  }
  list_->clearSelection();
  if (selectLast && !serials.empty()) {
    const int last = static_cast<int>(serials.size()) - 1;
    list_->selectRow(last);
    list_->setCurrentCell(last, 0);
    list_->scrollToItem(list_->item(last, 0));
  } else {
    list_->setCurrentCell(-1, -1);
  }
}

void PassportListDialog::RemoveSelected() {
  const QList<QTableWidgetItem*> selected = list_->selectedItems();
  const int row = selected.isEmpty() ? -1 : selected.front()->row();
  if (list_->rowCount() > 0 && values_.serials.RemoveAt(row)) Fill(false);
  serial_->setFocus();
}

void PassportListDialog::RemoveAll() {
  values_.serials.Clear();
  Fill(false);
  serial_->setFocus();
}

void PassportListDialog::accept() {
  // The engineer's name is printed on the passport from Windows-1251 text.
  if (const std::string why = cp1251::RefusalText(engineerName_->text().toStdString()); !why.empty()) {
    ShowInformation(this, "Инженер ОТК: " + why);
    engineerName_->setFocus();
    return;
  }
  values_.duplicate = duplicate_->isChecked();
  values_.passportPdf = passportPdf_->isChecked();
  values_.protocolPdf = protocolPdf_->isChecked();
  values_.noNextDate = noNextDate_->isChecked();
  values_.verifierDate = FromQDate(verifierDate_->date());
  values_.verifierName = verifierName_->text().toStdString();
  values_.engineerDate = FromQDate(engineerDate_->date());
  values_.engineerName = engineerName_->text().toStdString();
  values_.periodical = periodical_->isChecked();
  StorePassportListValues(store_, values_);
  QDialog::accept();
}

}  // namespace zr3
