#include "windows/ImportCommand.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include "app/ChildProcess.h"
#include "app/Settings.h"
#include "app/UserInterface.h"
#include "storage/LegacyMdbReader.h"
#include "windows/ImportWindow.h"
#include "windows/QuestionBox.h"

namespace zr3 {


ImportCommand::ImportCommand(IWindowSink& main, QWidget* parent)
    : main_(main), parent_(parent), bridge_(*this) {
  window_ = new ImportWindow(parent);
  window_->SetCancelHandler([this] { worker_.Cancel(); });
}

ImportCommand::~ImportCommand() { Shutdown(); }

void ImportCommand::Shutdown() {
  // The bridge closes before the join, so that a worker waiting for an answer through it does not
  // hold up Join().
  bridge_.Close();
  worker_.Join();
  if (cursor_) {
    QApplication::restoreOverrideCursor();
    cursor_ = false;
  }
}

void ImportCommand::Run(const std::string& destination, const std::string& programDir) {
  if (running_) return;
  QFileDialog dialog(parent_, QStringLiteral("Открыть..."));
  dialog.setObjectName("ImportFileDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The results files of this platform and the Jet files of the Windows stations.
  dialog.setNameFilters({QStringLiteral("Базы данных (*.sqlite *.mdb)"),
                         QStringLiteral("Базы данных (*.sqlite)"),
                         QStringLiteral("Базы данных (*.mdb)")});
  dialog.setDirectory(QString::fromStdString(programDir));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  worker_.SetLegacyReaderProgram(FindHelperProgram(programDir, kLegacyMdbReaderProgram));
  Start(destination, dialog.selectedFiles().first().toStdString());
}

bool ImportCommand::Start(const std::string& destination, const std::string& source) {
  if (running_ || bridge_.Closed()) return false;
  source_ = source;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  cursor_ = true;
  running_ = true;
  window_->SetText("---");
  window_->show();
  window_->raise();
  window_->activateWindow();
  if (!worker_.Start(destination, source, bridge_, &bridge_,
                     ReadSetting(settings::kDefaultEngineer))) {
    running_ = false;
    window_->hide();
    QApplication::restoreOverrideCursor();
    cursor_ = false;
    return false;
  }
  emit StateChanged();
  return true;
}

void ImportCommand::ShowStatus(const std::string& text) {
  main_.ShowStatus(text);
  // The worker clears its running flag before the closing status.
  if (running_ && !worker_.IsRunning()) Finish();
}

void ImportCommand::Finish() {
  running_ = false;
  window_->hide();
  if (cursor_) {
    QApplication::restoreOverrideCursor();
    cursor_ = false;
  }
  // running_ is already false here, so a slot that asks Running() sees the import as over.
  emit StateChanged();
  emit Finished();
}

void ImportCommand::ShowControlText(int controlId, const std::string& text) {
  if (controlId == kImportWindowTextId) window_->SetText(text);
}

void ImportCommand::OpenQuestion(uint64_t id, const std::string& text, const std::string& caption,
                                 unsigned style) {
  // The guard covers an answer that arrives after this object is gone. The entry is dropped before
  // answering, so a later CloseQuestion for the id finds nothing.
  QPointer<ImportCommand> self(this);
  QMessageBox* box = OpenQuestionBox(parent_, text, caption, style, [self, id](int answer) {
    if (!self) return;
    self->boxes_.erase(id);
    self->bridge_.Answer(id, answer);
  });
  boxes_[id] = box;
}

void ImportCommand::CloseQuestion(uint64_t id) {
  auto it = boxes_.find(id);
  if (it == boxes_.end()) return;
  QPointer<QObject> box(it->second);
  boxes_.erase(it);
  if (box) box->deleteLater();
}

}  // namespace zr3
