#include "windows/OutOfRangeWindow.h"

#include "windows/WidgetPlacement.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace zr3 {

OutOfRangeWindow::OutOfRangeWindow(OutOfRangeList& list, QWidget* parent)
    : QDialog(parent), list_(list) {
  setObjectName("OutOfRange");
  setWindowTitle(QStringLiteral("Параметры вне диапазона"));
  setAccessibleName(windowTitle());
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  rows_ = new QTreeWidget(this);
  rows_->setObjectName("1005");
  rows_->setAccessibleName(QStringLiteral("Параметры вне диапазона"));
  rows_->setRootIsDecorated(false);
  rows_->setSelectionMode(QAbstractItemView::SingleSelection);
  rows_->setSelectionBehavior(QAbstractItemView::SelectRows);
  rows_->setAllColumnsShowFocus(true);
  rows_->setStyleSheet(
      "QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }");
  QStringList captions;
  for (const auto& c : OutOfRangeList::Columns()) captions << QString::fromUtf8(c.caption);
  rows_->setHeaderLabels(captions);
  int i = 0;
  int width = 0;
  for (const auto& c : OutOfRangeList::Columns()) {
    rows_->setColumnWidth(i++, c.width);
    width += c.width;
  }
  // The captions decide the least widths (the fixed ones were made for a
  // smaller font).
  for (int k = 0; k < rows_->columnCount(); ++k) {
    const int need = rows_->header()->sectionSizeHint(k) + 8;
    if (rows_->columnWidth(k) < need) {
      width += need - rows_->columnWidth(k);
      rows_->setColumnWidth(k, need);
    }
  }
  layout->addWidget(rows_);
  auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
  close->setObjectName("2");
  close->setAccessibleName(close->text());
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &OutOfRangeWindow::reject);
  layout->addWidget(close, 0, Qt::AlignRight);
  resize(width + 40, 240);
  if (QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());
}

void OutOfRangeWindow::keyPressEvent(QKeyEvent* e) {
  // Enter is the dialog's OK: it closes as "Закрыть" does.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void OutOfRangeWindow::Refill() {
  rows_->clear();
  for (const auto& r : list_.Rows()) {
    auto* item = new QTreeWidgetItem(rows_);
    item->setText(0, QString::fromStdString(r.number));
    item->setText(1, QString::fromStdString(r.name));
    item->setText(2, QString::fromStdString(r.range));
    item->setText(3, QString::fromStdString(r.value));
  }
  FitColumns();
}

void OutOfRangeWindow::FitColumns() {
  // Every column at least as wide as its caption and its widest text, and
  // the window as wide as the columns, within the screen it is on.
  QHeaderView* header = rows_->header();
  int total = 0;
  const auto& columns = OutOfRangeList::Columns();
  for (int i = 0; i < rows_->columnCount(); ++i) {
    rows_->resizeColumnToContents(i);
    const int given =
        i < static_cast<int>(columns.size()) ? columns[static_cast<size_t>(i)].width : 0;
    const int width = std::max({given, rows_->columnWidth(i), header->sectionSizeHint(i)}) + 8;
    rows_->setColumnWidth(i, width);
    total += width;
  }
  int wanted = total + 2 * rows_->frameWidth() + 40;
  if (QScreen* s = screen()) wanted = std::min(wanted, s->availableGeometry().width() - 20);
  if (width() < wanted) resize(wanted, height());
}

void OutOfRangeWindow::RefillAndShow() {
  Refill();
  show();
  KeepOnScreen(*this);
  raise();
  emit Shown(rows_->topLevelItemCount());
}

void OutOfRangeWindow::HideRows() {
  rows_->clear();
  hide();
}

void OutOfRangeWindow::ClearAndHide() {
  list_.Clear();
  rows_->clear();
  hide();
}

}  // namespace zr3
