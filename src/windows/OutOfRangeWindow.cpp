/*
 * Shows the current run's out-of-range values in a modeless table that is rebuilt from a list
 * owned elsewhere. Nothing updates the table by itself: after the list changes, Refill() or
 * RefillAndShow() must be called. Closing the window also empties the shared list, while
 * HideRows() touches only the table.
 */
#include "windows/OutOfRangeWindow.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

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
  rows_->setStyleSheet("QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }");
  QStringList captions;
  for (const auto& c : OutOfRangeList::Columns()) captions << QString::fromUtf8(c.caption);
  rows_->setHeaderLabels(captions);
  int i = 0;
  int width = 0;
  for (const auto& c : OutOfRangeList::Columns()) {
    rows_->setColumnWidth(i++, c.width);
    width += c.width;
  }
  layout->addWidget(rows_);
  auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
  close->setObjectName("2");
  close->setAccessibleName(close->text());
  // Keeps the button from becoming the dialog's default, so Enter is handled in keyPressEvent()
  // alone.
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &OutOfRangeWindow::reject);
  layout->addWidget(close, 0, Qt::AlignRight);
  resize(width + 40, 240);
  // Must follow resize(), as rect() is half of the sum. On a 1920 by 1040 desktop a 440 by 240
  // window goes to 959-219=740 and 519-119=400.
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
}

void OutOfRangeWindow::RefillAndShow() {
  Refill();
  show();
  raise();
  // Sent after the fill, so the count is that of the rows now visible, and it may be zero.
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
