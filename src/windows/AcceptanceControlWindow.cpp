#include "windows/AcceptanceControlWindow.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/CHeatMeterVestoraApp.h"
#include "verification/AcceptanceControl.h"
#include "windows/DialogSupport.h"
#include "windows/InputDialog.h"

namespace zr3 {

AcceptanceControlWindow::AcceptanceControlWindow(const AcceptanceSheet& sheet, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("AcceptanceControlWindow"));
  setWindowTitle(QStringLiteral("Приемочный контроль"));
  header_ = new QLabel(Q(sheet.header), this);
  header_->setObjectName(QStringLiteral("1057"));
  auto* verdict = new QLabel(Q(sheet.verdict), this);
  verdict->setObjectName(QStringLiteral("SheetVerdict"));
  verdict->setWordWrap(true);
  verdict->setStyleSheet(sheet.passed ? QStringLiteral("color:#006000; font-weight:bold")
                                      : QStringLiteral("color:#C00000; font-weight:bold"));
  QLabel* training = nullptr;
  if (sheet.training) {
    training = new QLabel(QString::fromUtf8(kTrainingMark), this);
    training->setObjectName(QStringLiteral("TrainingMark"));
    training->setAlignment(Qt::AlignCenter);
    training->setStyleSheet(
        QStringLiteral("color:#C00000; font-weight:bold; border:2px solid #C00000"));
  }
  list_ = new QTableWidget(this);
  list_->setObjectName(QStringLiteral("1005"));
  SetUpReportList(list_, {{"№", 40}, {"Операция", 180}, {"Результат", 90}});
  list_->setRowCount(static_cast<int>(sheet.rows.size()));
  for (size_t i = 0; i < sheet.rows.size(); ++i) {
    const AcceptanceSheetRow& r = sheet.rows[i];
    SetListRow(list_, static_cast<int>(i), {r.number, r.operation, r.result});
  }
  FitColumnsToTexts(list_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("2"));
  close->setDefault(true);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  if (training) layout->addWidget(training);
  layout->addWidget(header_);
  layout->addWidget(verdict);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  resize(sizeHint().width(), 460);
}

bool RunAcceptanceControlCommand(QWidget* parent, ResultsStore& db) {
  SerialInputDialog input(parent);
  if (input.exec() != QDialog::Accepted) return false;
  DialogReports reporter(parent);
  ResultsRecord record;
  if (!FindAcceptanceRecord(db, input.Text(), record, &reporter)) return false;
  AcceptanceControlWindow sheet(BuildAcceptanceSheet(record), parent);
  sheet.exec();
  return true;
}

}  // namespace zr3
