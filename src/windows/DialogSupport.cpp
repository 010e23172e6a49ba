#include "windows/DialogSupport.h"

#include <QHeaderView>
#include <QPushButton>
#include <algorithm>

#include "windows/QuestionBox.h"

namespace zr3 {

int ShowMessage(QWidget* parent, const std::string& text, const std::string& caption,
                unsigned style) {
  return AskQuestionModal(parent, text, caption, style);
}

// Connecting to QDialog::accept and reject still reaches a subclass's overrides, since both are
// virtual; InputDialog relies on this to check its text before closing.
QDialogButtonBox* AddOkCancelButtons(QDialog* dialog, Qt::Orientation orientation,
                                     QPushButton** okOut, QPushButton** cancelOut) {
  auto* buttons = new QDialogButtonBox(orientation, dialog);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("2"));
  if (okOut) *okOut = ok;
  if (cancelOut) *cancelOut = cancel;
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// The column count comes first because widths and labels apply only to columns that exist. An
// average character width of 11 gives scale 2.0, so a width of 60 becomes 120; at 5 the scale
// stays 1.0.
void SetUpReportList(QTableWidget* list, std::initializer_list<ListColumn> columns) {
  list->setColumnCount(static_cast<int>(columns.size()));
  // The widths were made for an 8-point dialog font; wider fonts get
  // proportionally wider columns so the texts are not cut.
  const double scale = std::max(1.0, list->fontMetrics().averageCharWidth() / 5.5);
  QStringList titles;
  int i = 0;
  for (const ListColumn& c : columns) {
    titles << QString::fromUtf8(c.title);
    list->setColumnWidth(i++, static_cast<int>(c.width * scale));
  }
  list->setHorizontalHeaderLabels(titles);
  int total = 0;
  for (int c = 0; c < list->columnCount(); ++c) total += list->columnWidth(c);
  list->setMinimumWidth(total + 2 * list->frameWidth() + 20);  // room for the scroll bar
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->horizontalHeader()->setHighlightSections(false);
  list->verticalHeader()->hide();
  list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setShowGrid(true);
  list->setWordWrap(false);
}

void FitColumnsToTexts(QTableWidget* list) {
  QHeaderView* header = list->horizontalHeader();
  int total = 0;
  for (int c = 0; c < list->columnCount(); ++c) {
    const int given = list->columnWidth(c);
    // The widest of the title and the cells, with the cell's margins.
    list->resizeColumnToContents(c);
    const int needed = std::max(header->sectionSizeHint(c), list->columnWidth(c));
    list->setColumnWidth(c, std::max(given, needed));
    total += list->columnWidth(c);
  }
  list->setMinimumWidth(total + 2 * list->frameWidth() + 20);
}

// An existing cell item is reused, so a refresh keeps its other item data; columns beyond the
// given texts stay as they were.
void SetListRow(QTableWidget* list, int row, std::initializer_list<std::string> texts) {
  int col = 0;
  for (const std::string& t : texts) {
    QTableWidgetItem* item = list->item(row, col);
    if (!item) {
      item = new QTableWidgetItem;
      list->setItem(row, col, item);
    }
    item->setText(Q(t));
    ++col;
  }
}

}  // namespace zr3
