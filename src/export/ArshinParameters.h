#pragma once
// "arshin_params.txt": the registry data that records do not hold
// (organisation, register numbers, methodology, certificate, reference
// standards, measuring instruments, metrologists). Read once at start-up;
// edits take effect at the next start.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zr3 {

struct ArshinInstrument {
  std::string mi;              // MI
  std::string typeNumber;      // MI_TYPENUM
  std::string manufactureNumber;  // MI_MANUFACTURENUM
  std::string inventoryNumber;    // MI_INVENTOTYNUM
  bool operator==(const ArshinInstrument&) const = default;
};

struct ArshinParameters {
  std::string organizationOld, organizationNew, organizationWork;
  std::string organizationOldCode, organizationNewCode, organizationWorkCode;
  std::string registerNumberOld, registerNumberNew, registerNumberWork;
  std::string methodicOld, methodicNew, methodicWork;
  std::string certificateNumberOld, certificateNumberNew, certificateNumberWork;
  std::vector<std::string> metrologists;         // METROLOGIST_LASTNAME, repeatable
  std::vector<std::string> referenceStandards;   // MIETA_NUMBER, repeatable
  std::vector<ArshinInstrument> instruments;     // MI with its sub-keys, repeatable

  bool operator==(const ArshinParameters&) const = default;
};

// Parses UTF-8 text into the parameters (values already there stay unless a
// key replaces them or a list grows). Lines end in "\r\n" (the last may
// not); a token is " KEY=[value]" or KEY=[value] at the start of a line; the
// value runs to the next "]" and a token without one is absent. A single key
// given again replaces its value; a repeatable one adds an entry each time.
void ParseArshinParameters(std::string_view text, ArshinParameters& parameters);

// The file in Windows-1251. Starts from empty parameters: a missing or
// unreadable file leaves every value empty.
ArshinParameters LoadArshinParameters(const std::filesystem::path& path);

}  // namespace zr3
