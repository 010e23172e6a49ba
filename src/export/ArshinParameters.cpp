#include "export/ArshinParameters.h"

#include <array>
#include <optional>
#include <utility>

#include "app/FileHelpers.h"

namespace zr3 {

namespace {

using Single = std::string ArshinParameters::*;

// The single keys in the order one pass tries them.
constexpr std::array<std::pair<const char*, Single>, 15> kSingleKeys{{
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
}};

// Takes the first token of the key out of the line (which begins with a
// space, see below) and returns its value; nothing when the key is absent or its value
// has no closing "]".
std::optional<std::string> TakeToken(std::string& line, const char* key) {
  // Searched as if the line began with a space, so a token at its start
  // (or right after a removed one) is found too.
  if (line.empty() || line[0] != ' ') line.insert(line.begin(), ' ');
  const std::string opening = std::string(" ") + key + "=[";
  const size_t at = line.find(opening);
  if (at == std::string::npos) return std::nullopt;
  const size_t valueStart = at + opening.size();
  const size_t close = line.find(']', valueStart);
  if (close == std::string::npos) return std::nullopt;
  std::string value = line.substr(valueStart, close - valueStart);
  line.erase(at, close + 1 - at);
  return value;
}

// What is left holds no token: only the line end (with the space put
// before it).
bool NothingLeft(const std::string& line) {
  return line == " " || line == " \r\n" || line == "  \r\n";
}

void ParseLine(std::string line, ArshinParameters& p) {
  for (;;) {
    if (line.empty() || line[0] != ' ') line.insert(line.begin(), ' ');
    if (NothingLeft(line)) return;
    bool found = false;
    for (const auto& [key, member] : kSingleKeys) {
      if (auto v = TakeToken(line, key)) {
        p.*member = std::move(*v);
        found = true;
      }
    }
    if (auto v = TakeToken(line, "METROLOGIST_LASTNAME")) {
      p.metrologists.push_back(std::move(*v));
      found = true;
    }
    if (auto v = TakeToken(line, "MIETA_NUMBER")) {
      p.referenceStandards.push_back(std::move(*v));
      found = true;
    }
    if (auto v = TakeToken(line, "MI")) {
      ArshinInstrument mi;
      mi.mi = std::move(*v);
      mi.typeNumber = TakeToken(line, "MI_TYPENUM").value_or("");
      mi.manufactureNumber = TakeToken(line, "MI_MANUFACTURENUM").value_or("");
      mi.inventoryNumber = TakeToken(line, "MI_INVENTOTYNUM").value_or("");
      p.instruments.push_back(std::move(mi));
      found = true;
    }
    if (!found) return;
  }
}

}  // namespace

void ParseArshinParameters(std::string_view text, ArshinParameters& parameters) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    end = end == std::string_view::npos ? text.size() : end + 2;
    ParseLine(std::string(text.substr(start, end - start)), parameters);
    start = end;
  }
}

ArshinParameters LoadArshinParameters(const std::filesystem::path& path) {
  ArshinParameters p;
  std::string text, error;
  if (gReadTxtFile(path, text, error)) ParseArshinParameters(text, p);
  return p;
}

}  // namespace zr3
