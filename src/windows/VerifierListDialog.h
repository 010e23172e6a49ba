#pragma once
// "Список поверителей": pick a verifier (select mode) or also add, remove
// and rename them (edit mode); and the metrologist choice before an export.
#include <QDialog>
#include <string>
#include <vector>

#include "app/ProfileStore.h"
#include "verification/VerifierLists.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zr3 {

class ResultsStore;

class VerifierListDialog : public QDialog {
  Q_OBJECT
 public:
  // On OK `names` holds the edited list and `selected` the chosen name
  // (empty when no row is selected); Cancel leaves both untouched.
  VerifierListDialog(std::vector<std::string>& names, std::string& selected, bool editMode,
                     QWidget* parent = nullptr);

  void accept() override;

 private:
  void Fill(int select);
  void OnSelectionChanged();
  void OnNameEdited(const QString& text);
  void OnAdd();
  void OnRemove();

  std::vector<std::string>& names_;
  std::string& selected_;
  VerifierListEditor editor_;
  bool updating_ = false;
  QTableWidget* list_;
  QLineEdit* name_;
};

// The main window's verifier selection (commands 32783 and 32775): the
// preselection from "PoveritelFamily", edit mode also for an empty list, a
// confirmed choice stored (and the edited list written for `mode`); OK
// without a name says "Не выбран поверитель!" and opens the list again.
// True with `verifier` set when a verifier was chosen.
bool RunVerifierSelection(QWidget* parent, ResultsStore& db, int mode, CProfileStore& store,
                          bool editRequested, std::string& verifier);

class MetrologistDialog : public QDialog {
  Q_OBJECT
 public:
  MetrologistDialog(const std::vector<std::string>& list, std::string& selected,
                    QWidget* parent = nullptr);
  void accept() override;

 private:
  const std::vector<std::string>& list_;
  std::string& selected_;
  QComboBox* names_;
};

}  // namespace zr3
