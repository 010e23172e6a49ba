#include "windows/RecordHistoryDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/Identity.h"
#include "storage/ResultsStore.h"
#include "windows/DialogSupport.h"

namespace zr3 {

RecordHistoryDialog::RecordHistoryDialog(ResultsStore& results, uint32_t serial, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("RecordHistoryDialog"));
  setWindowTitle(QStringLiteral("История изменений"));
  std::vector<HistoryRow> rows;
  DialogReports reporter(this);
  const bool read = results.ReadHistory(serial, rows, &reporter);
  auto* caption = new QLabel(this);
  caption->setText(read && rows.empty()
                       ? QStringLiteral("Сохранённые записи прибора %1 не изменялись.")
                             .arg(Q(FormatSerialNumber(serial)))
                       : QStringLiteral("Изменения сохранённых записей прибора %1:")
                             .arg(Q(FormatSerialNumber(serial))));
  auto* table = new QTableWidget(this);
  table->setObjectName(QStringLiteral("HistoryTable"));
  SetUpReportList(table, {{"Изменено", 130},
                          {"Кто", 110},
                          {"Запись", 55},
                          {"Поле", 110},
                          {"Было", 130},
                          {"Стало", 130}});
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setRowCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const HistoryRow& r = rows[i];
    SetListRow(table, static_cast<int>(i),
               {HistoryTimeText(r.changed), r.author, std::to_string(r.record),
                HistoryFieldCaption(r.change.field), HistoryValueText(r.change, r.change.oldValue),
                HistoryValueText(r.change, r.change.newValue)});
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption);
  layout->addWidget(table, 1);
  layout->addWidget(buttons);
  resize(820, 320);
}

}  // namespace zr3
