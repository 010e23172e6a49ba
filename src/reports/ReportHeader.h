#pragma once
// The report header: the four lines of verification equipment that the
// methodology header of every protocol prints, kept in a small INI file
// (sections "Conditions\Line1" .. "Conditions\Line4", keys "Name" and
// "Value", line breaks written as "<BR>"), with a default file
// "Defaults/set1.ini" in the work folder written once from built-in texts.
#include <filesystem>
#include <string>

#include "app/UserInterface.h"
#include "reports/Protocol.h"

namespace zr3 {

class ReportHeader {
 public:
  static constexpr int kLineCount = 4;

  // The built-in equipment (the lab's own stand and instruments).
  static EquipmentList DefaultEquipment();
  // "<work folder>/Defaults/set1.ini"
  static std::filesystem::path DefaultFilePath(const std::filesystem::path& workFolder);

  void SetDefaultEquipment() { defaults_ = DefaultEquipment(); }
  const EquipmentList& Defaults() const { return defaults_; }

  // Writes the defaults into set1.ini unless the file exists (it is never
  // overwritten). The Defaults folder is created when missing; a failure is
  // reported (its system text, "Информация", stop icon) and writes nothing.
  bool WriteDefaultHeaderFile(const std::filesystem::path& workFolder,
                              IUserInterface* reporter) const;

  // Reads the four lines from `file` when the header is used; otherwise
  // nothing is read and the list keeps what it holds. A missing file is
  // reported ("Файл описания заголовка отчета не найден (%s)!") and leaves
  // the list as it was. Missing keys give empty texts.
  bool Load(bool useHeader, const std::filesystem::path& file, IUserInterface* reporter);

  // The list every protocol page receives.
  const EquipmentList& Equipment() const { return equipment_; }

 private:
  EquipmentList defaults_;
  EquipmentList equipment_;
};

}  // namespace zr3
