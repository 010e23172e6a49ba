#include "windows/ArchiveSearchDialog.h"

#include <QColor>
#include <map>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/Identity.h"
#include "reports/Judgement.h"
#include "reports/Protocol.h"
#include "reports/ReportHeader.h"
#include "storage/ResultsStore.h"
#include "windows/DialogSupport.h"
#include "windows/WidgetPlacement.h"

namespace zr3 {

namespace {

SystemTime Today() {
  const QDate d = QDate::currentDate();
  return SystemTime::Make(d.year(), d.month(), d.day());
}

// ArchiveDay keeps a two-digit year counted from 2000, so year2 = 24 becomes 2024.
QDate DateOf(const ArchiveDay& d) { return QDate(d.year2 + 2000, d.month, d.day); }

ArchiveDay DayOf(const QDate& d) {
  return ArchiveDay::FromDate(SystemTime::Make(d.year(), d.month(), d.day()));
}

}  // namespace

ArchiveSearchDialog::ArchiveSearchDialog(CProfileStore& store, ResultsStore& results, int mode,
                                         const ProgramSettings& settings,
                                         const ReportHeader& header, ShowRecordsPage show,
                                         QWidget* parent)
    : QDialog(parent),
      store_(store),
      results_(results),
      mode_(mode),
      settings_(settings),
      header_(header),
      show_(std::move(show)) {
  setObjectName(QStringLiteral("ArchiveSearchDialog"));
  setWindowTitle(QStringLiteral("Архивные отчеты"));
  useSerial_ = new QCheckBox(this);
  useSerial_->setObjectName(QStringLiteral("1023"));
  serial_ = new QLineEdit(this);
  serial_->setObjectName(QStringLiteral("1033"));
  useDates_ = new QCheckBox(this);
  useDates_->setObjectName(QStringLiteral("1024"));
  from_ = new QDateEdit(this);
  from_->setObjectName(QStringLiteral("1027"));
  to_ = new QDateEdit(this);
  to_->setObjectName(QStringLiteral("1029"));
  for (QDateEdit* d : {from_, to_}) {
    MakeOneTabStop(d);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  }
  auto* find = new QPushButton(QStringLiteral("Найти"), this);
  find->setObjectName(QStringLiteral("1031"));
  find->setAutoDefault(false);
  list_ = new QTableWidget(this);
  list_->setObjectName(QStringLiteral("1035"));
  SetUpReportList(list_, {{"№", 65},
                          {"Сер. номер", 70},
                          {"Дата", 130},
                          {"Поверитель", 90},
                          {"Номер наклейки", 115},
                          {"Заключение", 80},
                          {"Изменена", 70}});
  all_ = new QCheckBox(QStringLiteral("Выбрать/сбросить все"), this);
  all_->setObjectName(QStringLiteral("1064"));
  auto* report = new QPushButton(QStringLiteral("Отчет"), this);
  report->setObjectName(QStringLiteral("1036"));
  report->setAutoDefault(false);
  arshin_ = new QPushButton(QStringLiteral("Выгрузить в ФГИС «Аршин»..."), this);
  arshin_->setObjectName(QStringLiteral("Arshin"));
  arshin_->setAutoDefault(false);
  arshin_->hide();
  auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
  close->setObjectName(QStringLiteral("2"));
  close->setAutoDefault(false);

  auto* criteria = new QGridLayout;
  criteria->addWidget(useSerial_, 0, 0);
  criteria->addWidget(new QLabel(QStringLiteral("Серийный номер прибора:"), this), 0, 1);
  criteria->addWidget(serial_, 0, 2, 1, 3);
  criteria->addWidget(useDates_, 1, 0);
  criteria->addWidget(new QLabel(QStringLiteral("С даты:"), this), 1, 1);
  criteria->addWidget(from_, 1, 2);
  criteria->addWidget(new QLabel(QStringLiteral("по дату:"), this), 1, 3);
  criteria->addWidget(to_, 1, 4);
  criteria->addWidget(find, 0, 5, 2, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(all_);
  bottom->addStretch();
  bottom->addWidget(arshin_);
  bottom->addWidget(report);
  bottom->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(criteria);
  layout->addWidget(list_, 1);
  layout->addLayout(bottom);

  // Initialisation from the stored criteria.
  const ArchiveSearchCriteria c = ArchiveSearchCriteria::Load(store_, Today());
  serial_->setText(Q(FormatSerialNumber(c.serial)));
  useSerial_->setChecked(c.useSerial);
  useDates_->setChecked(c.useDates);
  from_->setDate(DateOf(c.from));
  to_->setDate(DateOf(c.to));

  connect(find, &QPushButton::clicked, this, &ArchiveSearchDialog::Search);
  connect(report, &QPushButton::clicked, this, &ArchiveSearchDialog::ShowTicked);
  connect(arshin_, &QPushButton::clicked, this, &ArchiveSearchDialog::ExportTicked);
  connect(close, &QPushButton::clicked, this, &ArchiveSearchDialog::hide);
  connect(all_, &QCheckBox::clicked, this, [this](bool on) {
    for (int i = 0; i < list_->rowCount(); ++i)
      list_->item(i, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  });
  connect(list_, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) { lastChanged_ = item->row(); });
  connect(list_, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (row >= 0) lastChanged_ = row;
  });
  QWidget* order[] = {useSerial_, serial_, useDates_, from_, to_, find, list_, all_, report, close};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  resize(620, 420);
}

ArchiveSearchCriteria ArchiveSearchDialog::Criteria() const {
  ArchiveSearchCriteria c;
  c.serial = ArchiveSerialFromText(S(serial_->text()));
  c.useSerial = useSerial_->isChecked();
  c.useDates = useDates_->isChecked();
  c.from = DayOf(from_->date());
  c.to = DayOf(to_->date());
  return c;
}

void ArchiveSearchDialog::Search() {
  const ArchiveSearchCriteria c = Criteria();
  const std::string refusal = c.Check();
  if (!refusal.empty()) {
    ShowInformation(this, refusal);
    return;
  }
  c.Save(store_);
  DialogReports reporter(this, log_);
  found_.clear();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  results_.ReadResultList(c.Query(mode_), found_, &reporter);
  // Rows changed after their runs (their history: the protocol list).
  std::vector<int32_t> keys, changedKeys;
  for (const ResultsListEntry& e : found_) keys.push_back(e.index);
  if (!found_.empty()) results_.ChangedRecords(keys, changedKeys, &reporter);
  std::sort(changedKeys.begin(), changedKeys.end());
  QApplication::restoreOverrideCursor();

  std::map<int32_t, std::string> stickers;
  results_.ReadStickerNumbers(keys, stickers, &reporter);

  const int keep = lastChanged_;
  list_->blockSignals(true);
  list_->setRowCount(static_cast<int>(found_.size()));
  for (size_t i = 0; i < found_.size(); ++i) {
    const ArchiveRow row = ArchiveRowOf(i, found_[i]);
    const auto sticker = stickers.find(found_[i].index);
    const bool changed =
        std::binary_search(changedKeys.begin(), changedKeys.end(), found_[i].index);
    SetListRow(list_, static_cast<int>(i),
               {row.number, row.serial, row.date, row.verifier,
                sticker == stickers.end() ? std::string() : sticker->second});
    // After the verdict (FillVerdicts): whether the record changed after its run.
    constexpr int kChangedColumn = 6;
    auto* mark = new QTableWidgetItem(changed ? QStringLiteral("да") : QString());
    if (changed) mark->setToolTip(QStringLiteral("Данные записи изменялись после поверки"));
    list_->setItem(static_cast<int>(i), kChangedColumn, mark);
    QTableWidgetItem* item = list_->item(static_cast<int>(i), 0);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  FillVerdicts();
  FitColumnsToTexts(list_);
  list_->blockSignals(false);
  if (!found_.empty()) {
    const int select = keep >= 0 && keep < list_->rowCount() ? keep : 0;
    list_->selectRow(select);
    list_->setCurrentCell(select, 0);
    lastChanged_ = select;
    all_->setChecked(true);
  } else {
    lastChanged_ = -1;
    ShowInformation(this, kArchiveNothingFound);
  }
}

// The verdict of each found row, judged from its whole record (the list
// itself is read without the measured values), in batches.
void ArchiveSearchDialog::FillVerdicts() {
  constexpr int kVerdictColumn = 5;
  constexpr size_t kBatch = 500;
  std::map<int32_t, int> rowOfKey;
  for (size_t i = 0; i < found_.size(); ++i) rowOfKey[found_[i].index] = static_cast<int>(i);
  for (size_t from = 0; from < found_.size(); from += kBatch) {
    std::vector<int32_t> keys;
    for (size_t i = from; i < std::min(found_.size(), from + kBatch); ++i)
      keys.push_back(found_[i].index);
    std::vector<ResultsRecord> records;
    // A damaged row is said so in its column; "Отчет" names it in the log.
    results_.ReadResultsByIndexes(keys, records, nullptr);
    for (size_t i = from; i < std::min(found_.size(), from + kBatch); ++i)
      list_->setItem(static_cast<int>(i), kVerdictColumn,
                     new QTableWidgetItem(QStringLiteral("запись повреждена")));
    for (const ResultsRecord& r : records) {
      auto row = rowOfKey.find(r.index);
      if (row == rowOfKey.end()) continue;
      const bool passed = JudgeRecords(r).passed;
      auto* item =
          new QTableWidgetItem(QString::fromUtf8(passed ? kVerdictPassedText : kVerdictFailedText));
      if (!passed) item->setForeground(QColor(0xB0, 0x00, 0x20));
      list_->setItem(row->second, kVerdictColumn, item);
    }
  }
}

std::vector<ResultsRecord> ArchiveSearchDialog::TickedRecords() {
  std::vector<bool> ticked;
  for (int i = 0; i < list_->rowCount(); ++i)
    ticked.push_back(list_->item(i, 0)->checkState() == Qt::Checked);
  const std::vector<int32_t> keys = TickedIndexes(found_, ticked);
  std::vector<ResultsRecord> records;
  if (keys.empty()) return records;
  DialogReports reporter(this, log_);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  results_.ReadResultsByIndexes(keys, records, &reporter);
  QApplication::restoreOverrideCursor();
  return records;
}

void ArchiveSearchDialog::SetArshinExport(
    std::function<void(const std::vector<ResultsRecord>&)> exportRecords) {
  export_ = std::move(exportRecords);
  arshin_->setVisible(static_cast<bool>(export_));
}

void ArchiveSearchDialog::ExportTicked() {
  if (!export_) return;
  const std::vector<ResultsRecord> records = TickedRecords();
  if (!records.empty()) export_(records);
}

void ArchiveSearchDialog::ShowTicked() {
  const std::vector<ResultsRecord> records = TickedRecords();
  // Every ticked row damaged: nothing to show; the log names the rows.
  if (records.empty()) return;
  const std::string page =
      BuildProtocolDocument(records, header_.Equipment(), settings_.useRostestHeader != 0);
  if (show_) show_(page, records);
}

}  // namespace zr3
