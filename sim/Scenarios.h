#pragma once
// Named fault scenarios of the simulated calculator. "sound" is the device
// without faults; every other scenario breaks exactly one thing.
#include <string>
#include <string_view>
#include <vector>

namespace zr3::sim {

enum class Scenario {
  kSound,
  // Measurement faults.
  kDriftOnePoint,    // t1 of heat input 1 drifted, out of tolerance at point 1 only
  kDriftBothPoints,  // t1 of heat input 1 drifted at both points
  kFaultBit,         // fault word bit 2 (EEPROM) set in the current values
  kFailPass1,        // measures out of tolerance in pass 1 only
  kFailPass12,       // ... in passes 1 and 2
  kFailPass13,       // ... in passes 1 and 3
  kArchiveMissing,   // never closes an hourly record
  // Link faults.
  kSilence,        // never answers
  kSilenceOnce,    // leaves the first request unanswered
  kBadCrc,         // every answer with a wrong CRC
  kBadCrcOnce,     // the first answer with a wrong CRC
  kShortAnswer,    // every answer one word short (valid CRC)
  kException,      // answers every request with exception 4
  kWrongReportId,  // input reports carry a foreign report number
  kSplitAnswer,    // answers spread over reports of 16 payload bytes
  kDelayedAnswer,  // answers 1.5 s late (inside the host's 2 s timeout)
  kLateAnswer,     // answers 2.5 s late (after the host's 2 s timeout)
  kDisappear,      // drops off the bus right after the first verification command
};

struct ScenarioInfo {
  Scenario id;
  const char* name;
  const char* description;  // one line, Russian (shown by --list-scenarios)
};

const std::vector<ScenarioInfo>& AllScenarios();
// Case-sensitive lookup by name; false for an unknown name.
bool FindScenario(std::string_view name, Scenario* out);
const char* ScenarioName(Scenario s);

// Delay of an answer in the delayed-answer scenarios, ms.
inline constexpr unsigned kDelayedAnswerMs = 1500;
inline constexpr unsigned kLateAnswerMs = 2500;
// Payload bytes per report in the split-answer scenario.
inline constexpr unsigned kSplitPayload = 16;
// Report number of the wrong-report-number scenario.
inline constexpr unsigned char kForeignReportId = 0x3E;
// Exception code of the exception scenario.
inline constexpr unsigned char kScenarioExceptionCode = 4;

}  // namespace zr3::sim
