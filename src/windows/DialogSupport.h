#pragma once
// Small pieces every dialog of the window layer shares: message boxes in the
// program's four styles, text conversion, report-style lists, a reporter
// that shows database failures over a window.
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTableWidget>
#include <functional>
#include <string>

#include "app/UserInterface.h"

namespace zr3 {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

// A message box owned by `parent` in one of the mb:: styles; returns the
// mb:: answer (kIdOk, kIdYes, kIdNo ...).
int ShowMessage(QWidget* parent, const std::string& text, const std::string& caption,
                unsigned style);
inline int ShowInformation(QWidget* parent, const std::string& text) {
  return ShowMessage(parent, text, kCaptionInformation, mb::kInformation);
}

// "OK" (id 1, the default) and "Отмена" (id 2) added to a new button box of
// `dialog`, wired to its accept() and reject(); the caller places the box.
// The two buttons come back in *ok and *cancel when asked (for a tab order).
QDialogButtonBox* AddOkCancelButtons(QDialog* dialog, Qt::Orientation orientation = Qt::Horizontal,
                                     QPushButton** ok = nullptr, QPushButton** cancel = nullptr);

// A report-style list: full-row single selection, grid lines, fixed columns.
struct ListColumn {
  const char* title;
  int width;
};
void SetUpReportList(QTableWidget* list, std::initializer_list<ListColumn> columns);
void SetListRow(QTableWidget* list, int row, std::initializer_list<std::string> texts);
// Widens every column that is narrower than its title or its widest cell.
void FitColumnsToTexts(QTableWidget* list);

// Database and file failures of a dialog's work, shown over the dialog;
// log lines go to `log` when given (without their line end).
class DialogReports final : public QuietUserInterface {
 public:
  explicit DialogReports(QWidget* parent, std::function<void(const std::string&)> log = {})
      : parent_(parent), log_(std::move(log)) {}
  void OnLog(const std::string& line) override {
    if (!log_) return;
    const bool ended = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
    log_(ended ? line.substr(0, line.size() - 2) : line);
  }
  int Ask(const Question& q) override { return ShowMessage(parent_, q.text, q.caption, q.style); }

 private:
  QWidget* parent_;
  std::function<void(const std::string&)> log_;
};

}  // namespace zr3
