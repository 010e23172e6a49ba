#include "windows/ExchangeMonitor.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/CHeatMeterVestoraApp.h"
#include "app/FileHelpers.h"
#include "app/Settings.h"

namespace zr3 {

ExchangeMonitor::ExchangeMonitor(QWidget* parent)
    : QWidget(parent, Qt::Window), placement_(AppProfile(), "IoMonitor") {
  setObjectName("IoMonitor");
  setWindowTitle(QStringLiteral("Монитор обменов"));
  setAccessibleName(windowTitle());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* bar = new QMenuBar(this);
  QMenu* ops = bar->addMenu(QStringLiteral("&Операции"));
  QAction* clear = ops->addAction(QStringLiteral("Очистить содержимое"));
  clear->setObjectName("32789");
  QAction* save = ops->addAction(QStringLiteral("Сохранить содержимое как..."));
  save->setObjectName("32796");
  connect(clear, &QAction::triggered, this, &ExchangeMonitor::ClearContents);
  connect(save, &QAction::triggered, this, &ExchangeMonitor::SaveAs);
  layout->setMenuBar(bar);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName("1002");
  text_->setAccessibleName(QStringLiteral("Монитор обменов"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // With undo on, the document would keep the trimmed lines in its history.
  text_->setUndoRedoEnabled(false);
  // Monospaced, so that the hex columns of the exchange lines align.
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(8);
  text_->setFont(font);
  layout->addWidget(text_);
  resize(640, 300);
}

ExchangeMonitor::~ExchangeMonitor() = default;

void ExchangeMonitor::SetStations(const std::vector<std::string>& names) {
  if (!stationChoice_) {
    stationChoice_ = new QComboBox(this);
    stationChoice_->setObjectName("StationChoice");
    stationChoice_->setAccessibleName(QStringLiteral("Станция"));
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, stationChoice_);
    connect(stationChoice_, &QComboBox::currentIndexChanged, this, [this](int i) {
      station_ = i <= 0 ? std::string() : stationChoice_->itemText(i).toStdString();
      Refill();
    });
  }
  stationChoice_->clear();
  stationChoice_->addItem(QStringLiteral("Все станции"));
  for (const std::string& n : names) stationChoice_->addItem(QString::fromStdString(n));
}

void ExchangeMonitor::ShowStation(const std::string& name) {
  if (!stationChoice_) return;
  const int i = name.empty() ? 0 : stationChoice_->findText(QString::fromStdString(name));
  if (i >= 0) stationChoice_->setCurrentIndex(i);
}

bool ExchangeMonitor::Shown(const std::string& line) const {
  return station_.empty() || line.compare(0, station_.size() + 2, station_ + ": ") == 0;
}

void ExchangeMonitor::Refill() {
  QString all;
  for (size_t i = 0; i < log_.Lines(); ++i) {
    if (!Shown(log_.Line(i))) continue;
    QString line = QString::fromStdString(log_.Line(i));
    line.remove('\r');
    if (line.endsWith('\n')) line.chop(1);
    if (!all.isEmpty()) all += '\n';
    all += line;
  }
  text_->setPlainText(all);
  text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

void ExchangeMonitor::AppendLine(const std::string& text) {
  const size_t removed = log_.Append(text);
  // One station shown: the text holds only its lines.
  if (!station_.empty()) {
    if (removed > 0) return Refill();
    if (!Shown(text)) return;
  } else if (removed > 0) {
    QTextCursor c(text_->document());
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(removed));
    c.removeSelectedText();
  }
  QScrollBar* bar = text_->verticalScrollBar();
  QString lines = QString::fromStdString(text);
  lines.remove('\r');
  if (lines.endsWith('\n')) lines.chop(1);
  text_->appendPlainText(lines);
  bar->setValue(bar->maximum());
}

void ExchangeMonitor::ClearContents() {
  log_.Clear();
  text_->clear();
}

// Returns false both when the path is refused, after showing the reason, and when the write
// reports 0.
bool ExchangeMonitor::SaveContentsTo(const std::string& chosenPath) {
  std::filesystem::path target;
  std::string message;
  if (!MonitorLog::SaveTarget(chosenPath, &target, &message)) {
    ShowAppMessageBox(message, "Ошибка", 0x40);
    return false;
  }
  return gWriteTxtFile(target, log_.Text()) != 0;
}

void ExchangeMonitor::SaveAs() {
  QFileDialog dialog(this, QStringLiteral("Сохранить..."));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QStringLiteral("Текстовые файлы (*.txt)"));
  dialog.setDirectory(QString::fromStdString(TheApp().ProgramDir().string()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveContentsTo(dialog.selectedFiles().first().toStdString());
}

void ExchangeMonitor::SetShown(bool shown) {
  WriteSetting(settings::kIoMonitorShow, shown ? 1 : 0);
  setVisible(shown);
  if (shown) raise();
}

void ExchangeMonitor::closeEvent(QCloseEvent* e) {
  WriteSetting(settings::kIoMonitorShow, 0);
  // Ignoring the event keeps Qt from closing the widget; hide() then leads to hideEvent, which
  // emits the signal.
  e->ignore();
  hide();
}

void ExchangeMonitor::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  WindowPlacement p;
  if (placement_.ReadAtFirstShow(&p)) ApplyPlacement(*this, p);
  // A stored placement of another screen, or a size the screen cannot hold.
  KeepOnScreen(*this);
  emit VisibilityChanged(true);
}

void ExchangeMonitor::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  emit VisibilityChanged(false);
}

void ExchangeMonitor::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  // The test leaves out geometry changes made while hidden, such as the constructor's resize,
  // which would otherwise be recorded as a new placement.
  if (isVisible()) placement_.OnMoved(PlacementOf(*this));
}

void ExchangeMonitor::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (isVisible()) placement_.OnResized(PlacementOf(*this));
}

}  // namespace zr3
