#include "windows/PassportListDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QHeaderView>
#include <QInputDialog>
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
    // A horizontal unit is a quarter of the average character width and a vertical unit an eighth
    // of the font height, so the layout scales with the font.
    const QFontMetrics m(w.font());
    x = m.averageCharWidth();
    y = m.height();
  }
  QRect operator()(int left, int top, int width, int height) const {
    // Multiplies before dividing, because integer division first would lose most of the precision.
    // With x=6 and y=13, the serial field at 7, 16, 154, 14 becomes 10, 26, 231, 22 pixels.
    return QRect(left * x / 4, top * y / 8, width * x / 4, height * y / 8);
  }
  int x, y;
};

// Only the calendar date crosses over in either direction; a time of day is dropped.
QDate ToQDate(const SystemTime& t) { return QDate(t.year, t.month, t.day); }
SystemTime FromQDate(const QDate& d) { return SystemTime::Make(d.year(), d.month(), d.day()); }

// A null id leaves the object name unset, as for labels and the separator line.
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
  // Growth stops at the parent's right edge, so the parent must have its final width and the
  // widget its text before this runs. At x=10 in a parent 336 wide, at most 326 pixels are
  // available.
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
  // Wider than the template by the sticker column; everything right of the
  // list moves by as much, everything under it down by the status line.
  constexpr int kWide = 70, kDown = 10;
  setFixedSize(du(0, 0, 224 + kWide, 246 + kDown).size());

  Text(this, du, "Серийный номер:", 7, 7, 60, 8);
  serial_ = Place<QLineEdit>(this, du, "1033", 7, 16, 154 + kWide, 14);
  serial_->installEventFilter(this);
  list_ = Place<QTableWidget>(this, du, "1035", 7, 32, 154 + kWide, 118);
  list_->setColumnCount(3);
  list_->setHorizontalHeaderLabels({QString::fromUtf8("№"), QString::fromUtf8("Серийный номер"),
                                    QString::fromUtf8("Номер наклейки")});
  list_->setColumnWidth(0, 80);
  list_->setColumnWidth(1, 120);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->verticalHeader()->hide();
  list_->setShowGrid(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Only the sticker cells of fit devices take text: typed, or scanned
  // (the scanner types the digits and Enter).
  list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  auto* removeAll = Place<QPushButton>(this, du, "1059", 7, 152, 55, 14);
  removeAll->setText(QString::fromUtf8("Удалить все"));
  removeAll->setAutoDefault(false);
  auto* remove = Place<QPushButton>(this, du, "1060", 64, 152, 50, 14);
  remove->setText(QString::fromUtf8("Удалить"));
  remove->setAutoDefault(false);
  auto* consecutive = Place<QPushButton>(this, du, "Stickers", 116, 152, 85, 14);
  consecutive->setText(QString::fromUtf8("Номера подряд..."));
  consecutive->setAutoDefault(false);
  status_ = Place<QLabel>(this, du, "StickerStatus", 7, 166, 210 + kWide, 8);
  status_->setStyleSheet(QStringLiteral("color: #b00000"));
  auto* ok = Place<QPushButton>(this, du, "1", 167 + kWide, 14, 50, 14);
  ok->setText(QStringLiteral("OK"));
  ok->setDefault(true);
  auto* cancel = Place<QPushButton>(this, du, "2", 167 + kWide, 31, 50, 14);
  cancel->setText(QString::fromUtf8("Отмена"));
  cancel->setAutoDefault(false);

  // The verifier fields are hidden: their stored values go back unchanged.
  Text(this, du, "Поверитель:", 167 + kWide, 51, 44, 8)->hide();
  verifierName_ = Place<QLineEdit>(this, du, "1169", 167 + kWide, 61, 31, 14);
  verifierName_->hide();
  Text(this, du, "Дата:", 167 + kWide, 79, 20, 8)->hide();
  verifierDate_ = Place<QDateEdit>(this, du, "1168", 167 + kWide, 89, 37, 15);
  verifierDate_->hide();

  auto* line = Place<QFrame>(this, du, nullptr, 7, 173 + kDown, 210 + kWide, 1);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  Text(this, du, "Инженер ОТК:", 7, 176 + kDown, 50, 8);
  engineerName_ = Place<QLineEdit>(this, du, "1171", 7, 186 + kDown, 81, 14);
  Text(this, du, "Дата:", 92, 176 + kDown, 20, 8);
  engineerDate_ = Place<QDateEdit>(this, du, "1170", 92, 186 + kDown, 76, 15);
  engineerDate_->setCalendarPopup(true);
  engineerDate_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  duplicate_ = Check(this, du, "1047", "Дубликат", 7, 202 + kDown, 49, 10);
  periodical_ = Check(this, du, "1062", "Периодическая поверка", 92, 202 + kDown, 99, 10);
  noNextDate_ =
      Check(this, du, "1050", "Не печатать дату следующей поверки", 7, 211 + kDown, 145, 10);
  passportPdf_ = Check(this, du, "1054", "Создать PDF файл паспорта", 7, 221 + kDown, 113, 10);
  protocolPdf_ =
      Check(this, du, "1056", "Создать PDF файл протокола поверки", 7, 230 + kDown, 147, 10);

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
  connect(consecutive, &QPushButton::clicked, this, [this] { FillConsecutive(); });
  connect(list_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!filling_ && item->column() == 2) StickerEdited(item);
  });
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

// The one place where the rule's decisions take effect, whether they come from typing, Enter or
// the timer.
void PassportListDialog::Apply(SerialEntryRule::Action action) {
  switch (action) {
    case SerialEntryRule::Action::kNone: break;
    case SerialEntryRule::Action::kStopTimer: timer_->stop(); break;
    case SerialEntryRule::Action::kRestartTimer: timer_->start(); break;
    case SerialEntryRule::Action::kAddEntry:
      // When Enter adds the entry a delay may still be running; stopping it prevents a second,
      // late attempt on the emptied field.
      timer_->stop();
      AddEntry();
      break;
  }
}

void PassportListDialog::AddEntry() {
  const std::string text = serial_->text().toStdString();
  // clear() emits textChanged before it returns, so the flag has to be set around the call. The
  // text was read beforehand and is gone from the field even if the list does not take it.
  clearing_ = true;
  serial_->clear();
  clearing_ = false;
  if (values_.serials.Add(text)) Fill(true);
}

void PassportListDialog::SetStickerLookup(StickerInfoLookup info, StickerOwnerCheck owner) {
  info_ = std::move(info);
  owner_ = std::move(owner);
  known_.clear();
  Fill(false);
}

const PassportStickerInfo& PassportListDialog::InfoOf(uint32_t serial) {
  auto it = known_.find(serial);
  if (it == known_.end()) {
    PassportStickerInfo i;
    if (info_) {
      i = info_(serial);
    } else {
      i.found = i.fit = true;  // nothing to ask: every device may take a number
    }
    it = known_.emplace(serial, std::move(i)).first;
  }
  return it->second;
}

void PassportListDialog::Say(const std::string& text) {
  status_->setText(QString::fromStdString(text));
}

void PassportListDialog::Fill(bool selectLast) {
  const auto& serials = values_.serials.Serials();
  std::erase_if(values_.stickers, [&](const auto& kv) {
    return std::find(serials.begin(), serials.end(), kv.first) == serials.end();
  });
  filling_ = true;
  list_->clearContents();
  list_->setRowCount(static_cast<int>(serials.size()));
  for (size_t i = 0; i < serials.size(); ++i) {
    auto* number =
        new QTableWidgetItem(QString::fromStdString(PassportSerialList::RowNumberText(i)));
    number->setFlags(number->flags() & ~Qt::ItemIsEditable);
    list_->setItem(static_cast<int>(i), 0, number);
    auto* serial =
        new QTableWidgetItem(QString::fromStdString(PassportSerialList::SerialText(serials[i])));
    serial->setFlags(serial->flags() & ~Qt::ItemIsEditable);
    list_->setItem(static_cast<int>(i), 1, serial);
    const PassportStickerInfo& info = InfoOf(serials[i]);
    auto* sticker = new QTableWidgetItem;
    if (!info.found || !info.fit) {
      sticker->setText(QString::fromUtf8(info.found ? "не годен" : "нет записи"));
      sticker->setForeground(Qt::gray);
      sticker->setFlags(sticker->flags() & ~Qt::ItemIsEditable);
    } else {
      const auto typed = values_.stickers.find(serials[i]);
      sticker->setText(
          QString::fromStdString(typed != values_.stickers.end() ? typed->second : info.stored));
    }
    list_->setItem(static_cast<int>(i), 2, sticker);
  }
  filling_ = false;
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

void PassportListDialog::StickerEdited(QTableWidgetItem* item) {
  const auto& serials = values_.serials.Serials();
  const int row = item->row();
  if (row < 0 || static_cast<size_t>(row) >= serials.size()) return;
  const uint32_t serial = serials[static_cast<size_t>(row)];
  const std::string digits = StickerDigits(item->text().toStdString());
  const PassportStickerInfo& info = InfoOf(serial);
  std::string shown;
  if (digits.empty()) {
    values_.stickers.erase(serial);
    shown = info.stored;
    Say({});
  } else if (const std::string why = CheckStickerEntry(digits, serial, values_.stickers, owner_);
             !why.empty()) {
    Say(why);
    const auto typed = values_.stickers.find(serial);
    shown = typed != values_.stickers.end() ? typed->second : info.stored;
  } else {
    values_.stickers[serial] = digits;
    shown = digits;
    Say({});
    // The next fit device's cell is current, so the next scan goes there.
    for (int next = row + 1; next < list_->rowCount(); ++next) {
      if (list_->item(next, 2)->flags() & Qt::ItemIsEditable) {
        list_->setCurrentCell(next, 2);
        break;
      }
    }
  }
  filling_ = true;
  item->setText(QString::fromStdString(shown));
  filling_ = false;
}

void PassportListDialog::FillConsecutive() {
  bool ok = false;
  const QString first = QInputDialog::getText(this, QString::fromUtf8("Номера подряд"),
                                              QString::fromUtf8("Номер первой наклейки:"),
                                              QLineEdit::Normal, QString(), &ok);
  if (!ok) return;
  std::map<uint32_t, std::string> stickers;
  for (const auto& [serial, number] : values_.stickers)
    if (!InfoOf(serial).stored.empty()) stickers.emplace(serial, number);
  std::string error;
  if (!FillConsecutiveStickers(
          StickerDigits(first.toStdString()), values_.serials.Serials(),
          [this](uint32_t serial) { return InfoOf(serial); }, stickers, &error)) {
    Say(error);
    return;
  }
  for (const auto& [serial, number] : stickers) {
    if (const std::string why = CheckStickerEntry(number, serial, stickers, owner_); !why.empty()) {
      Say(why);
      return;
    }
  }
  values_.stickers = std::move(stickers);
  Say({});
  Fill(false);
}

void PassportListDialog::RemoveSelected() {
  const QList<QTableWidgetItem*> selected = list_->selectedItems();
  // With nothing selected the row is -1. The table is refilled only if RemoveAt() reports a
  // change, and the refill leaves no row selected.
  const int row = selected.isEmpty() ? -1 : selected.front()->row();
  if (list_->rowCount() > 0 && values_.serials.RemoveAt(row)) Fill(false);
  serial_->setFocus();
}

void PassportListDialog::RemoveAll() {
  values_.serials.Clear();
  Fill(false);
  // Focus goes back to the serial field so that typing or scanning can go on without a click.
  serial_->setFocus();
}

void PassportListDialog::accept() {
  // The engineer's name is printed on the passport from Windows-1251 text.
  if (const std::string why = cp1251::RefusalText(engineerName_->text().toStdString());
      !why.empty()) {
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
