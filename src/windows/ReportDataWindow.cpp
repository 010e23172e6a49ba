#include "windows/ReportDataWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/Identity.h"
#include "app/ProgramSettings.h"
#include "app/Settings.h"
#include "app/StringFormat.h"
#include "windows/DialogSupport.h"
#include "windows/QuestionBox.h"
#include "windows/WidgetPlacement.h"

namespace zr3 {

ReportDataWindow::ReportDataWindow(CProfileStore& store, const std::vector<std::string>& verifiers,
                                   ReportDataTargets targets, CurrentRecords records, ShowPage show,
                                   QWidget* parent)
    : QDialog(parent),
      store_(store),
      verifiers_(verifiers),
      targets_(std::move(targets)),
      records_(std::move(records)),
      show_(std::move(show)) {
  setObjectName(QStringLiteral("ReportDataWindow"));
  setWindowTitle(QStringLiteral("Данные отчета"));
  auto* update = new QPushButton(QStringLiteral("Обновить отчет"), this);
  update->setObjectName(QStringLiteral("1"));
  update->setDefault(true);
  verifier_ = new QComboBox(this);
  verifier_->setObjectName(QStringLiteral("1041"));
  date_ = new QDateTimeEdit(QDateTime::currentDateTime(), this);
  date_->setObjectName(QStringLiteral("1027"));
  date_->setCalendarPopup(true);
  MakeOneTabStop(date_);
  date_->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
  date_->setDisplayFormat(QStringLiteral("d MMMM yyyy 'г.'"));
  maker_ = new QComboBox(this);
  maker_->setObjectName(QStringLiteral("1053"));
  periodical_ = new QCheckBox(QStringLiteral("Периодическая поверка"), this);
  periodical_->setObjectName(QStringLiteral("1063"));

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Поверитель:"), this), 0, 0);
  grid->addWidget(verifier_, 1, 0);
  grid->addWidget(update, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Дата:"), this), 2, 0);
  grid->addWidget(date_, 3, 0);
  grid->addWidget(new QLabel(QStringLiteral("Изготовитель:"), this), 4, 0);
  grid->addWidget(maker_, 5, 0);
  grid->addWidget(periodical_, 6, 0, 1, 2);

  // Opening (once): placement, maker, the periodical box ticked and fixed.
  std::vector<uint8_t> bytes;
  WindowPlacement placement;
  if (ReadSetting(store_, settings::kReportPropertiesPosition, bytes) &&
      WindowPlacement::Decode(bytes, &placement))
    ApplyPlacement(*this, placement);
  for (const char* name : kMakerNames) maker_->addItem(QString::fromUtf8(name));
  maker_->setCurrentIndex(
      MakerListIndex(ReadSetting(store_, settings::kReportPropertiesManufacturer)));
  periodical_->setChecked(true);
  periodical_->setEnabled(false);
  connect(update, &QPushButton::clicked, this, &ReportDataWindow::UpdateReport);
  setTabOrder(update, verifier_);
  setTabOrder(verifier_, date_);
  setTabOrder(date_, maker_);
  setTabOrder(maker_, periodical_);
  initialised_ = true;
}

void ReportDataWindow::showEvent(QShowEvent* event) {
  if (!filled_) {
    for (const std::string& v : verifiers_) verifier_->addItem(Q(v));
    if (verifier_->count() > 0) verifier_->setCurrentIndex(0);
    filled_ = true;
  }
  ShowRecordValues();
  QDialog::showEvent(event);
}

void ReportDataWindow::ShowRecordValues() {
  std::vector<ResultsRecord>* records = records_ ? records_() : nullptr;
  if (!records || records->empty()) return;
  const ResultsRecord& r = records->front();
  if (!r.verifier.empty()) {
    int i = verifier_->findText(Q(r.verifier));
    if (i < 0) {
      // A name no longer in the list is still the record's.
      verifier_->insertItem(0, Q(r.verifier));
      i = 0;
    }
    verifier_->setCurrentIndex(i);
  }
  const SystemTime& d = r.printDate;
  if (d.year > 0)
    date_->setDateTime(QDateTime(QDate(d.year, d.month, d.day), QTime(d.hour, d.minute, d.second)));
  maker_->setCurrentIndex(r.manufacturer == "VUD" ? 1 : 0);
}

void ReportDataWindow::SavePlacement() {
  WindowPlacement p = PlacementOf(*this);
  if (!isVisible()) p.showCmd = WindowPlacement::kHidden;
  WriteSetting(store_, settings::kReportPropertiesPosition, p.Encode());
}

void ReportDataWindow::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // Moves of the hidden window are not stored, only those made while it is on screen.
  if (initialised_ && isVisible()) SavePlacement();
}

void ReportDataWindow::closeEvent(QCloseEvent* event) {
  // Records that the window was closed, then hides it. Ignoring the event keeps Qt from going on
  // with the close, so the object stays usable for the next show.
  WriteSetting(store_, settings::kReportPropertiesShow, 0);
  hide();
  event->ignore();
}

bool ReportDataWindow::UpdateReport() {
  std::vector<ResultsRecord>* records = records_ ? records_() : nullptr;
  if (!records || records->empty()) return false;
  // A stored record is rewritten only when the operator says so, knowing which.
  std::string question = "Изменить данные отчета в сохраненных записях?\n";
  for (size_t i = 0; i < records->size() && i < 10; ++i) {
    const ResultsRecord& r = (*records)[i];
    const SystemTime& t = r.printDate;
    question +=
        gFormat("№%s от %.2d.%.2d.%.4d %.2d:%.2d:%.2d\n", FormatSerialNumber(r.Serial()).c_str(),
                t.day, t.month, t.year, t.hour, t.minute, t.second);
  }
  if (records->size() > 10)
    question += "... всего записей: " + std::to_string(records->size()) + "\n";
  const QDate day = date_->date();
  question += "Поверитель: " + S(verifier_->currentText()) +
              gFormat(", дата: %.2d.%.2d.%.4d", day.day(), day.month(), day.year()) +
              ", изготовитель: " + S(maker_->currentText());
  if (AskQuestionModal(this, question, "Подтверждение выполнения", mb::kQuestion) != mb::kIdYes)
    return false;
  ReportDataChange change;
  change.verifier = S(verifier_->currentText());
  const QDateTime when = date_->dateTime();
  change.date = SystemTime::Make(when.date().year(), when.date().month(), when.date().day(),
                                 when.time().hour(), when.time().minute(), when.time().second());
  change.maker = maker_->currentIndex() == 1 ? 1 : 0;
  WriteSetting(store_, settings::kReportPropertiesManufacturer, change.maker);
  change.periodical = periodical_->isChecked() ? 1 : 0;
  DialogReports own(this);
  ReportDataTargets t = targets_;
  if (!t.reporter) t.reporter = &own;
  std::string page;
  UpdateReportData(change, *records, true, t, &page);
  if (show_) show_(page);
  return true;
}

}  // namespace zr3
