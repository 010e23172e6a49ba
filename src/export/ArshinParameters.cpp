#include "export/ArshinParameters.h"

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "app/StringFormat.h"

namespace zr3 {

namespace {

using Single = std::string ArshinParameters::*;

// The single keys in the order one pass tries them.
constexpr std::array<std::pair<const char*, Single>, 16> kSingleKeys{{
    {"ORGANIZATION_OLD", &ArshinParameters::organizationOld},
    {"ORGANIZATION_NEW", &ArshinParameters::organizationNew},
    {"ORGANIZATION_WORK", &ArshinParameters::organizationWork},
    {"ORGANIZATION_OLD_CODE", &ArshinParameters::organizationOldCode},
    {"ORGANIZATION_NEW_CODE", &ArshinParameters::organizationNewCode},
    {"ORGANIZATION_WORK_CODE", &ArshinParameters::organizationWorkCode},
    {"REGISTER_NUMBER_OLD", &ArshinParameters::registerNumberOld},
    {"REGISTER_NUMBER_NEW", &ArshinParameters::registerNumberNew},
    {"REGISTER_NUMBER_WORK", &ArshinParameters::registerNumberWork},
    {"METHODIC_OLD", &ArshinParameters::methodicOld},
    {"METHODIC_NEW", &ArshinParameters::methodicNew},
    {"METHODIC_WORK", &ArshinParameters::methodicWork},
    {"CERTIFICATE_NUMBER_OLD", &ArshinParameters::certificateNumberOld},
    {"CERTIFICATE_NUMBER_NEW", &ArshinParameters::certificateNumberNew},
    {"CERTIFICATE_NUMBER_WORK", &ArshinParameters::certificateNumberWork},
    {"ATTACH_PROTOCOL", &ArshinParameters::attachProtocol},
}};

enum class Kind { kSingle, kMetrologist, kStandard, kMi, kMiType, kMiFactory, kMiInventory };

struct Key {
  std::string_view name;
  Kind kind;
  Single member = nullptr;
};

// Every key of the file; a token is found by its key at the start of the
// line, after a space, or right after the previous token.
const std::vector<Key>& Keys() {
  static const std::vector<Key> keys = [] {
    std::vector<Key> k;
    for (const auto& [name, member] : kSingleKeys) k.push_back({name, Kind::kSingle, member});
    k.push_back({"METROLOGIST_LASTNAME", Kind::kMetrologist});
    k.push_back({"MIETA_NUMBER", Kind::kStandard});
    k.push_back({"MI", Kind::kMi});
    k.push_back({"MI_TYPENUM", Kind::kMiType});
    k.push_back({"MI_MANUFACTURENUM", Kind::kMiFactory});
    k.push_back({"MI_INVENTOTYNUM", Kind::kMiInventory});
    return k;
  }();
  return keys;
}

bool IsKeyChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// One line (without its end), read once from left to right. A single key
// given twice keeps the later value; the n-th MI of a line takes the n-th
// MI_TYPENUM, MI_MANUFACTURENUM and MI_INVENTOTYNUM of the same line. A
// token without its closing "]" ends the line's tokens.
void ParseLine(std::string_view line, ArshinParameters& p) {
  std::vector<std::string> mis, types, factories, inventories;
  size_t pos = 0;
  bool afterToken = false;
  while (pos < line.size()) {
    const bool keyMayStart = pos == 0 || line[pos - 1] == ' ' || afterToken;
    afterToken = false;
    if (!keyMayStart || !IsKeyChar(line[pos])) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < line.size() && IsKeyChar(line[end])) ++end;
    const std::string_view name = line.substr(pos, end - pos);
    const Key* key = nullptr;
    if (end + 1 < line.size() && line[end] == '=' && line[end + 1] == '[')
      for (const Key& k : Keys())
        if (k.name == name) key = &k;
    if (!key) {
      pos = end;
      continue;
    }
    const size_t close = line.find(']', end + 2);
    if (close == std::string_view::npos) break;
    std::string value(line.substr(end + 2, close - end - 2));
    switch (key->kind) {
      case Kind::kSingle: p.*(key->member) = std::move(value); break;
      case Kind::kMetrologist: p.metrologists.push_back(std::move(value)); break;
      case Kind::kStandard: p.referenceStandards.push_back(std::move(value)); break;
      case Kind::kMi: mis.push_back(std::move(value)); break;
      case Kind::kMiType: types.push_back(std::move(value)); break;
      case Kind::kMiFactory: factories.push_back(std::move(value)); break;
      case Kind::kMiInventory: inventories.push_back(std::move(value)); break;
    }
    pos = close + 1;
    afterToken = true;
  }
  auto nth = [](std::vector<std::string>& v, size_t i) {
    return i < v.size() ? std::move(v[i]) : std::string();
  };
  for (size_t i = 0; i < mis.size(); ++i)
    p.instruments.push_back(
        {std::move(mis[i]), nth(types, i), nth(factories, i), nth(inventories, i)});
}

// Valid UTF-8; *multiByte tells whether it holds a character past ASCII.
bool IsValidUtf8(std::string_view s, bool* multiByte = nullptr) {
  bool multi = false;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      n = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 3;
    else
      return false;
    for (size_t k = 1; k <= n; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    multi = multi || n > 0;
    i += n + 1;
  }
  if (multiByte) *multiByte = multi;
  return true;
}

// Splits at "\n" (a "\r" before it belongs to the line end): CRLF and LF
// files read the same.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(++number, line);
    start = next;
  }
}

}  // namespace

void ParseArshinParameters(std::string_view text, ArshinParameters& parameters) {
  ForEachLine(text, [&](int, std::string_view line) { ParseLine(line, parameters); });
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Takes the byte-order mark off; true when the bytes are UTF-8.
bool TakeEncoding(std::string_view& bytes) {
  if (bytes.substr(0, kBom.size()) == kBom) {
    bytes.remove_prefix(kBom.size());
    return true;
  }
  // Valid UTF-8 holding a character past ASCII is a file a Linux editor
  // saved in UTF-8: Russian text in Windows-1251 never is.
  bool multi = false;
  return IsValidUtf8(bytes, &multi) && multi;
}

}  // namespace

std::string DecodeArshinParameters(std::string_view bytes) {
  return TakeEncoding(bytes) ? std::string(bytes) : cp1251::ToUtf8(bytes);
}

std::vector<std::string> ReadArshinParameters(std::string_view bytes,
                                              ArshinParameters& parameters) {
  std::vector<std::string> problems;
  const bool utf8 = TakeEncoding(bytes);
  ForEachLine(bytes, [&](int number, std::string_view line) {
    std::string why;
    for (char c : line) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u == 0) {
        why = "нулевой байт";
        break;
      }
      if (u < 0x20 && c != '\t' && c != '\r') {
        why = gFormat("управляющий символ %.2X", u);
        break;
      }
    }
    if (why.empty() && utf8 && !IsValidUtf8(line))
      why = "строка не в кодировке UTF-8, как остальной файл";
    if (!why.empty()) {
      problems.push_back(gFormat(kArshinParametersLineProblem, number, why.c_str()));
      return;
    }
    ParseLine(utf8 ? std::string(line) : cp1251::ToUtf8(line), parameters);
  });
  return problems;
}

ArshinParameters LoadArshinParameters(const std::filesystem::path& path,
                                      std::vector<std::string>* problems) {
  ArshinParameters p;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return p;
  // Read whole, zero bytes included: a line is never cut short unsaid.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    if (problems) problems->push_back(path.filename().string() + ": " + SystemErrorText(errno));
    return p;
  }
  std::vector<std::string> found = ReadArshinParameters(bytes, p);
  if (problems)
    for (std::string& f : found) problems->push_back(path.filename().string() + ", " + f);
  return p;
}

}  // namespace zr3
