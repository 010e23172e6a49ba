#pragma once
// The verifier lists: the editable list of the verifier dialog (select and
// edit modes), the main window's verifier selection that stores the choice
// and, after an edit, the list of the current mode in the results file, and
// the metrologist choice before an export. No window code here.
#include <string>
#include <vector>

#include "app/ProfileStore.h"

namespace zr3 {

class ResultsStore;

inline constexpr size_t kVerifierNameMaxChars = 40;
inline constexpr const char* kNewVerifierName = "ABC";
inline constexpr const char* kNoVerifierChosen = "Не выбран поверитель!";
inline constexpr const char* kMetrologistListEmpty =
    "Заполните список поверителей в конфигурационном файле arshin_params.txt и "
    "перезапустите программу!";
inline constexpr const char* kChooseMetrologist = "Выберите поверителя!";

// The rows of the verifier list dialog.
class VerifierListEditor {
 public:
  // Rows are the non-empty names; the preselected one is selected (else
  // row 0, none when empty).
  VerifierListEditor(const std::vector<std::string>& names, const std::string& preselected);

  const std::vector<std::string>& Rows() const { return rows_; }
  int Selected() const { return selected_; }
  void Select(int row);
  // The name edit changed: at most 40 characters become the selected row's
  // name; the text the edit keeps is returned (cut when it was longer, and
  // without "[", "]" and line ends, which are not taken).
  std::string Rename(const std::string& text);
  // "Добавить": appends the name typed into the edit and selects it. Typing
  // renames the selected row as it goes; a name typed over an existing name
  // before "Добавить" was meant for the new row, so that row gets its name
  // back. Nothing typed (the edit shows the selected row's own name, or is
  // empty), or the typing named a new "ABC" row: appends "ABC" to be renamed.
  void Add(const std::string& typed = {});
  // Removes the selected row and selects the one before it (none after the
  // first). False when no row is selected.
  bool RemoveSelected();
  // OK: the non-empty names in row order, and the selected row's name
  // (empty when none is selected).
  std::vector<std::string> ResultNames() const;
  std::string ResultSelection() const;

  static std::string RowNumberText(size_t row) { return std::to_string(row + 1); }

 private:
  std::vector<std::string> rows_;
  int selected_ = -1;
  std::string original_;  // the selected row's name when it was selected
};

// The main window's verifier choice: the names of the mode, the dialog
// forced into edit mode when the list is empty, the stored choice.
bool LoadVerifierNames(ResultsStore& db, int mode, std::vector<std::string>& names);
bool EditModeFor(bool editRequested, const std::vector<std::string>& names);
// A confirmed choice: "PoveritelFamily" written and, after an edit, the list
// written to the results file for the mode. False when something could not
// be written.
bool StoreVerifierChoice(const std::string& name, const std::vector<std::string>& names,
                         bool edited, int mode, ResultsStore& db, CProfileStore& store);

// Metrologist dialog OK: empty when `selected` (an index) may be taken, else
// the message.
std::string CheckMetrologistChoice(const std::vector<std::string>& list, int selected);
// The entry the metrologist list opens with: the preselected name, else 0.
int MetrologistPreselection(const std::vector<std::string>& list, const std::string& name);

}  // namespace zr3
