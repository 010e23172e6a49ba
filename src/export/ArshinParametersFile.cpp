#include "export/ArshinParametersFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "export/ArshinExport.h"

namespace zr3 {

namespace {

struct SingleKey {
  const char* name;
  std::string ArshinParameters::*member;
};

constexpr SingleKey kSingles[] = {
    {"ORGANIZATION_WORK", &ArshinParameters::organizationWork},
    {"ORGANIZATION_WORK_CODE", &ArshinParameters::organizationWorkCode},
    {"CERTIFICATE_NUMBER_WORK", &ArshinParameters::certificateNumberWork},
    {"REGISTER_NUMBER_OLD", &ArshinParameters::registerNumberOld},
    {"METHODIC_OLD", &ArshinParameters::methodicOld},
    {"REGISTER_NUMBER_NEW", &ArshinParameters::registerNumberNew},
    {"METHODIC_NEW", &ArshinParameters::methodicNew},
    {"ORGANIZATION_OLD", &ArshinParameters::organizationOld},
    {"ORGANIZATION_OLD_CODE", &ArshinParameters::organizationOldCode},
    {"ORGANIZATION_NEW", &ArshinParameters::organizationNew},
    {"ORGANIZATION_NEW_CODE", &ArshinParameters::organizationNewCode},
    {"REGISTER_NUMBER_WORK", &ArshinParameters::registerNumberWork},
    {"METHODIC_WORK", &ArshinParameters::methodicWork},
    {"CERTIFICATE_NUMBER_OLD", &ArshinParameters::certificateNumberOld},
    {"CERTIFICATE_NUMBER_NEW", &ArshinParameters::certificateNumberNew},
    {"ATTACH_PROTOCOL", &ArshinParameters::attachProtocol},
};

constexpr const char* kListKeys[] = {"METROLOGIST_LASTNAME", "MIETA_NUMBER",   "MI", "MI_TYPENUM",
                                     "MI_MANUFACTURENUM",    "MI_INVENTOTYNUM"};

bool IsKeyChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The line holds a token of a key of the file.
bool HoldsKey(std::string_view line) {
  for (size_t pos = 0; pos < line.size(); ++pos) {
    if (!IsKeyChar(line[pos]) || (pos > 0 && IsKeyChar(line[pos - 1]))) continue;
    size_t end = pos;
    while (end < line.size() && IsKeyChar(line[end])) ++end;
    if (end + 1 >= line.size() || line[end] != '=' || line[end + 1] != '[') continue;
    const std::string_view name = line.substr(pos, end - pos);
    for (const SingleKey& k : kSingles)
      if (name == k.name) return true;
    for (const char* k : kListKeys)
      if (name == k) return true;
  }
  return false;
}

std::string Token(const char* key, const std::string& value) {
  return std::string(key) + "=[" + ArshinInputValue(value) + "]";
}

std::string KeyLines(const ArshinParameters& p) {
  std::string s;
  for (const SingleKey& k : kSingles) s += Token(k.name, p.*(k.member)) + "\r\n";
  for (const std::string& m : p.metrologists) s += Token("METROLOGIST_LASTNAME", m) + "\r\n";
  for (const std::string& n : p.referenceStandards) s += Token("MIETA_NUMBER", n) + "\r\n";
  for (const ArshinInstrument& mi : p.instruments) {
    s += Token("MI", mi.mi);
    if (!mi.typeNumber.empty()) s += " " + Token("MI_TYPENUM", mi.typeNumber);
    if (!mi.manufactureNumber.empty()) s += " " + Token("MI_MANUFACTURENUM", mi.manufactureNumber);
    if (!mi.inventoryNumber.empty()) s += " " + Token("MI_INVENTOTYNUM", mi.inventoryNumber);
    s += "\r\n";
  }
  return s;
}

size_t Chars(const std::string& s) { return cp1251::CharCount(s); }

bool IsCapitalCyrillic(const std::string& s) {
  // UTF-8 А..Я: D0 90 .. D0 AF.
  if (s.empty() || s.size() % 2 != 0 || s.size() > 6) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    const unsigned char a = static_cast<unsigned char>(s[i]),
                        b = static_cast<unsigned char>(s[i + 1]);
    if (a != 0xD0 || b < 0x90 || b > 0xAF) return false;
  }
  return true;
}

// A type register number: digits, a dash and the two digits of its year
// ("61127-17").
bool IsRegisterNumber(const std::string& s) {
  const size_t dash = s.find('-');
  if (dash == std::string::npos || dash == 0 || s.size() - dash - 1 != 2 || s.size() > 32)
    return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (i != dash && (s[i] < '0' || s[i] > '9')) return false;
  return true;
}

}  // namespace

std::string ArshinParametersTemplate() {
  std::string s =
      "# Параметры выгрузки в ФГИС Аршин.\r\n"
      "# Каждое значение пишется после имени ключа в квадратных скобках, например\r\n"
      "# METROLOGIST_LASTNAME= и значение в скобках; в самом значении скобок быть не может.\r\n"
      "# Строки, начинающиеся с решетки, программа не читает.\r\n"
      "# ORGANIZATION_WORK и ORGANIZATION_WORK_CODE - организация-поверитель и ее знак\r\n"
      "# поверителя (одна-три заглавные русские буквы); CERTIFICATE_NUMBER_WORK - номер\r\n"
      "# аттестата аккредитации; REGISTER_NUMBER_OLD и METHODIC_OLD - номер типа в реестре\r\n"
      "# и методика поверки приборов старого изготовителя (VUD), REGISTER_NUMBER_NEW и\r\n"
      "# METHODIC_NEW - остальных приборов; METROLOGIST_LASTNAME - поверители (по строке\r\n"
      "# на каждого); MIETA_NUMBER - эталоны (регистрационные номера, по строке на каждый);\r\n"
      "# MI с MI_TYPENUM и MI_MANUFACTURENUM или MI_INVENTOTYNUM - средства измерений\r\n"
      "# (по строке на каждое). ATTACH_PROTOCOL со значением 1 - прикладывать к каждой\r\n"
      "# записи PDF-файл протокола поверки. Остальные ключи читаются, но в выгрузку не идут.\r\n"
      "# Проще всего заполнить файл в программе: Настройки, Параметры выгрузки в ФГИС Аршин.\r\n";
  s += KeyLines(ArshinParameters{});
  return s;
}

bool EnsureArshinParametersFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return true;
  return WriteFileAtomically(path, cp1251::FromUtf8(ArshinParametersTemplate())) == 0;
}

std::string ArshinParametersText(const ArshinParameters& p, std::string_view existing) {
  std::string out;
  bool written = false;
  size_t start = 0;
  while (start < existing.size()) {
    size_t end = existing.find('\n', start);
    const size_t next = end == std::string_view::npos ? existing.size() : end + 1;
    if (end == std::string_view::npos) end = existing.size();
    std::string_view line = existing.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = next;
    if (HoldsKey(line)) {
      if (!written) out += KeyLines(p);
      written = true;
      continue;
    }
    out += std::string(line) + "\r\n";
  }
  if (!written) out += KeyLines(p);
  return out;
}

std::vector<std::string> CheckArshinParameters(const ArshinParameters& p) {
  std::vector<std::string> problems;
  auto text = [&](const char* what, const std::string& v, size_t max, bool required) {
    if (!IsArshinInputSafe(v))
      problems.push_back(std::string(what) + ": скобки [ ] и переводы строки не допускаются");
    else if (required && v.empty())
      problems.push_back(std::string(what) + ": не заполнено");
    else if (Chars(v) > max)
      problems.push_back(std::string(what) + ": длиннее " + std::to_string(max) + " знаков");
  };
  text("Организация", p.organizationWork, 512, true);
  if (!IsCapitalCyrillic(p.organizationWorkCode))
    problems.push_back("Знак поверителя: одна-три заглавные русские буквы");
  text("Номер аттестата аккредитации", p.certificateNumberWork, 128, false);
  for (const auto& [what, v] : {std::pair{"Номер в реестре (VUD)", &p.registerNumberOld},
                                std::pair{"Номер в реестре", &p.registerNumberNew}})
    if (!IsRegisterNumber(*v))
      problems.push_back(std::string(what) + ": цифры, дефис и две цифры года, например 61127-17");
  text("Методика поверки (VUD)", p.methodicOld, 128, true);
  text("Методика поверки", p.methodicNew, 128, true);
  for (const std::string& m : p.metrologists) text("Поверитель", m, 128, true);
  for (const std::string& n : p.referenceStandards) text("Эталон", n, 32, true);
  if (p.referenceStandards.empty() && p.instruments.empty())
    problems.push_back(
        "Эталоны и средства измерений: нужен хотя бы один эталон или средство измерений");
  for (const ArshinInstrument& mi : p.instruments) {
    text("Средство измерений", mi.mi, 128, false);
    text("Средство измерений, номер типа", mi.typeNumber, 32, true);
    text("Средство измерений, заводской номер", mi.manufactureNumber, 128, false);
    text("Средство измерений, инвентарный номер", mi.inventoryNumber, 128, false);
    if (mi.manufactureNumber.empty() && mi.inventoryNumber.empty())
      problems.push_back("Средство измерений «" + mi.mi +
                         "»: нужен заводской или инвентарный номер");
  }
  if (!p.attachProtocol.empty() && p.attachProtocol != "0" && p.attachProtocol != "1")
    problems.push_back("ATTACH_PROTOCOL: 0 или 1");
  for (const SingleKey& k : kSingles)
    if (!IsArshinInputSafe(p.*(k.member)))
      problems.push_back(std::string(k.name) + ": скобки [ ] и переводы строки не допускаются");
  // One line each.
  std::vector<std::string> unique;
  for (std::string& s : problems)
    if (std::find(unique.begin(), unique.end(), s) == unique.end()) unique.push_back(std::move(s));
  return unique;
}

bool SaveArshinParameters(const std::filesystem::path& path, const ArshinParameters& p,
                          std::string* error) {
  std::string existing;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The lines it does not know come back as the operator wrote them.
    existing = DecodeArshinParameters(bytes);
  }
  const int e = WriteFileAtomically(path, cp1251::FromUtf8(ArshinParametersText(p, existing)));
  if (e != 0) {
    if (error) *error = SystemErrorText(e);
    return false;
  }
  return true;
}

}  // namespace zr3
