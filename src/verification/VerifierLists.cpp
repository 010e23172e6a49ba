#include "verification/VerifierLists.h"

#include <algorithm>

#include "app/Cp1251.h"
#include "app/Settings.h"
#include "storage/ResultsStore.h"

namespace zr3 {

VerifierListEditor::VerifierListEditor(const std::vector<std::string>& names,
                                       const std::string& preselected) {
  for (const std::string& n : names) {
    if (n.empty()) continue;
    if (n == preselected && selected_ < 0) selected_ = static_cast<int>(rows_.size());
    rows_.push_back(n);
  }
  if (selected_ < 0 && !rows_.empty()) selected_ = 0;
  if (selected_ >= 0) original_ = rows_[selected_];
}

void VerifierListEditor::Select(int row) {
  selected_ = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
  original_ = selected_ >= 0 ? rows_[selected_] : std::string();
}

std::string VerifierListEditor::Rename(const std::string& text) {
  // A name goes into the registry's input file as a bracketed value on a
  // line of its own: brackets and line ends are not taken.
  std::string typed = text;
  std::erase_if(typed, [](char c) { return c == '[' || c == ']' || c == '\r' || c == '\n'; });
  const std::string kept = cp1251::TruncateChars(typed, kVerifierNameMaxChars);
  if (selected_ >= 0) rows_[selected_] = kept;
  return kept;
}

void VerifierListEditor::Add(const std::string& typed) {
  const std::string name = cp1251::TruncateChars(typed, kVerifierNameMaxChars);
  // A new row ("ABC") renamed by typing keeps its name: that was its naming.
  const bool typedNew = name.find_first_not_of(' ') != std::string::npos &&
                        (selected_ < 0 || (name != original_ && original_ != kNewVerifierName));
  if (typedNew && selected_ >= 0) rows_[selected_] = original_;
  rows_.push_back(typedNew ? name : std::string(kNewVerifierName));
  Select(static_cast<int>(rows_.size()) - 1);
}

bool VerifierListEditor::RemoveSelected() {
  if (selected_ < 0) return false;
  rows_.erase(rows_.begin() + selected_);
  selected_ = selected_ - 1;  // none after the first row
  return true;
}

std::vector<std::string> VerifierListEditor::ResultNames() const {
  std::vector<std::string> out;
  for (const std::string& n : rows_)
    if (!n.empty()) out.push_back(n);
  return out;
}

std::string VerifierListEditor::ResultSelection() const {
  return selected_ >= 0 ? rows_[selected_] : std::string();
}

bool LoadVerifierNames(ResultsStore& db, int mode, std::vector<std::string>& names) {
  return db.ReadVerifierNames(names, mode);
}

bool EditModeFor(bool editRequested, const std::vector<std::string>& names) {
  return editRequested || names.empty();
}

bool StoreVerifierChoice(const std::string& name, const std::vector<std::string>& names,
                         bool edited, int mode, ResultsStore& db, CProfileStore& store) {
  bool ok = true;
  if (edited) ok = db.WriteVerifierNames(names, mode);
  return WriteSetting(store, settings::kPoveritelFamily, name) && ok;
}

std::string CheckMetrologistChoice(const std::vector<std::string>& list, int selected) {
  if (list.empty()) return kMetrologistListEmpty;
  if (selected < 0 || selected >= static_cast<int>(list.size())) return kChooseMetrologist;
  return {};
}

int MetrologistPreselection(const std::vector<std::string>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == name) return static_cast<int>(i);
  // Also returned for an empty list, where 0 is no valid index; CheckMetrologistChoice tests for
  // the empty list first.
  return 0;
}

}  // namespace zr3
