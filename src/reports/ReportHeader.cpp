#include "reports/ReportHeader.h"

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "app/ProfileStore.h"
#include "app/StringFormat.h"

namespace zr3 {

namespace fs = std::filesystem;

namespace {

// The profile reader of the stations reads a value into 1024 characters.
constexpr size_t kValueBufferChars = 1024;

std::string Section(int line) { return "Conditions\\Line" + std::to_string(line); }

void ReplaceAll(std::string& s, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement is not scanned again. The
  // pattern must not be empty, as an empty one matches at every position and the loop would not
  // end.
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
    s.replace(p, what.size(), with);
}

std::string CutToBuffer(const std::string& utf8) {
  // A text of 1023 characters is returned whole; one of 1024 loses its last character.
  if (cp1251::CharCount(utf8) < kValueBufferChars) return utf8;
  // Count characters, not bytes: the file is single-byte on disk.
  size_t chars = 0, i = 0;
  while (i < utf8.size() && chars < kValueBufferChars - 1) {
    // Steps over one lead byte and then its continuation bytes (bit pattern 10xxxxxx), so the cut
    // falls between characters and never inside a two-byte Cyrillic letter.
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return utf8.substr(0, i);
}

}  // namespace

EquipmentList ReportHeader::DefaultEquipment() {
  return {
      {"Стенд ПЛН5 № 720,\r\nрег. № 3.2.ЮКЛ.0417.2015",
       "(0,025-5,0) мА ПГ ± 0,001 мА (5,0-20,0) мА ПГ ± 0,003 мА\r\n(51,0-141,2) Ом ПГ ± 0,015 "
       "Ом\r\n232,0 Ом ПГ ± 0,018 Ом 673,3 Ом ПГ ± 0,067 Ом"},
      {"Термогигрометр ИВА-6 № 4В18",
       "(0…+ 60) °С ПГ ± 0,3 °С (0-90 %) ПГ ± 2 %, (90-98 %) ПГ ± 3 %"},
      {"Барометр-анероид БАММ-1 № 1636", "(810…1050) гПа ПГ ± 2 гПа"},
      {"Термогигрометр ТКА-ПКМ № 207984", "(0…+50 °С) ПГ ± 0,5 °С (10…98 %) ПГ ± 5 %"},
  };
}

fs::path ReportHeader::DefaultFilePath(const fs::path& workFolder) {
  return workFolder / "Defaults" / gFormat("set%d.ini", 1);
}

bool ReportHeader::WriteDefaultHeaderFile(const fs::path& workFolder,
                                          IUserInterface* reporter) const {
  const fs::path folder = workFolder / "Defaults";
  if (!DirectoryExists(folder)) {
    std::string error;
    if (!CreateDirectoryPath(folder, &error)) {
      if (reporter)
        reporter->Ask(Question{error, kCaptionInformation, mb::kOk | mb::kIconError, {}});
      return false;
    }
  }
  const fs::path file = DefaultFilePath(workFolder);
  if (FileExists(file)) return true;
  CProfileStore store(file);
  bool ok = true;
  for (int k = 1; k <= kLineCount && k <= static_cast<int>(defaults_.size()); ++k) {
    std::string name = defaults_[k - 1].name, value = defaults_[k - 1].characteristics;
    ReplaceAll(name, "\r\n", "<BR>");
    ReplaceAll(value, "\r\n", "<BR>");
    ok = store.WriteString(Section(k), "Name", name) && ok;
    ok = store.WriteString(Section(k), "Value", value) && ok;
  }
  return ok;
}

bool ReportHeader::Load(bool useHeader, const fs::path& file, IUserInterface* reporter) {
  if (!useHeader) return true;
  if (!FileExists(file)) {
    if (reporter)
      reporter->Ask(
          Question{gFormat("Файл описания заголовка отчета не найден (%s)!", file.string().c_str()),
                   kCaptionInformation,
                   mb::kOk | mb::kIconError,
                   {}});
    return false;
  }
  const CProfileStore store(file);
  EquipmentList list(kLineCount);
  for (int k = 1; k <= kLineCount; ++k) {
    EquipmentEntry& e = list[k - 1];
    e.name = CutToBuffer(store.GetString(Section(k), "Name"));
    e.characteristics = CutToBuffer(store.GetString(Section(k), "Value"));
    ReplaceAll(e.name, "<BR>", "\r\n");
    ReplaceAll(e.characteristics, "<BR>", "\r\n");
  }
  equipment_ = std::move(list);
  return true;
}

}  // namespace zr3
