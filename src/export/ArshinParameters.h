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
  std::string mi;                 // MI
  std::string typeNumber;         // MI_TYPENUM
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
  std::string attachProtocol;  // ATTACH_PROTOCOL: "1" embeds the protocol PDF in each result
  std::vector<std::string> metrologists;        // METROLOGIST_LASTNAME, repeatable
  std::vector<std::string> referenceStandards;  // MIETA_NUMBER, repeatable
  std::vector<ArshinInstrument> instruments;    // MI with its sub-keys, repeatable

  bool operator==(const ArshinParameters&) const = default;
};

// Parses UTF-8 text into the parameters (values already there stay unless a
// key replaces them or a list grows). Lines end in "\r\n" or "\n" (the
// last may lack it); a token is " KEY=[value]", KEY=[value] at the start of
// a line or right after another token; the value runs to the next "]" and a
// token without one is absent (with every later one of its line). A single
// key given again replaces its value; a repeatable one adds an entry each
// time. One pass over the text.
void ParseArshinParameters(std::string_view text, ArshinParameters& parameters);

inline constexpr const char* kArshinParametersLineProblem = "строка %d: %s, строка пропущена";

// The file's bytes: Windows-1251, or UTF-8 as a Linux editor saves it (with
// or without its byte-order mark). A line with a zero byte or another
// control character, or one that is not UTF-8 in a UTF-8 file, is left out
// and named in the result; the other lines are read.
std::vector<std::string> ReadArshinParameters(std::string_view bytes, ArshinParameters& parameters);

// The file's bytes as UTF-8 text, whichever of the two encodings it is in.
std::string DecodeArshinParameters(std::string_view bytes);

// The file. Starts from empty parameters: a missing file leaves every value
// empty; what could not be read is said in *problems (one line each).
ArshinParameters LoadArshinParameters(const std::filesystem::path& path,
                                      std::vector<std::string>* problems = nullptr);

}  // namespace zr3
