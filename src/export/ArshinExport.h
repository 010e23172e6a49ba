#pragma once
// Export of verification records to the state register: the records of a
// passport run become items, grouped by verification day; each group is
// written to "input.txt" in the export folder (Windows-1251) and turned into
// "<prefix>_<yyyymmdd>.xml" by the exporter program within 30 s.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/SystemTime.h"
#include "export/ArshinParameters.h"
#include "storage/ResultsRecord.h"
#include "storage/StorageReporter.h"

namespace zr3 {

inline constexpr size_t kArshinMaxListEntries = 10;
inline constexpr uint32_t kArshinExporterLimitMs = 30000;
inline constexpr const char* kArshinExporterProgram = "ARSHIN/ARSHINFormatExporter";
inline constexpr const char* kArshinFolder = "ARSHIN";
inline constexpr const char* kArshinParametersFile = "arshin_params.txt";
inline constexpr const char* kArshinNoDataMessage = "Нет данных для экспорта!";
inline constexpr const char* kArshinDoneMessage = "Экспорт успешно завершен!";

struct ArshinItem {
  std::string registerNumber, serialNumber, deviceName, signCipher, organization;
  SystemTime verificationDate, validityDate;
  std::string certNumber, stickerNumber, productionYear, metrologist;
  uint8_t signPass = 1, signDev = 1;
  std::string methodicName;
  std::vector<std::string> referenceStandards;   // at most 10
  std::vector<ArshinInstrument> instruments;     // at most 10
  std::string temperature, pressure, humidity, type;
  // The verdict of the record (JudgeRecords). An unfit device is registered
  // as unfit with its failed parameters as the reason: no validity date, no
  // verification marks.
  bool fit = true;
  std::string unfitReasons;
};

// One item of a record. primary selects TYPE "PRIMARY", else "PERIODICAL".
// Only a Manufacturer of exactly "VUD" is the older maker.
ArshinItem BuildArshinItem(const ResultsRecord& record, const ArshinParameters& parameters,
                           bool primary, const SystemTime& productionDate,
                           const std::string& metrologist);

// Groups of one verification day each: the last item and every earlier one
// of its day (last first), then the same for what is left.
std::vector<std::vector<ArshinItem>> GroupByVerificationDay(std::vector<ArshinItem> items);

// The offset of local time from UTC as the dates carry it: UTC minus local
// time in minutes (Moscow: -180).
int LocalTimeZoneBiasMinutes();

// One line of input.txt (UTF-8 here), ending in "\r\n". An unfit item has
// no VALID_DATE, SIGN_PASS and SIGN_DEV 0, and REASONS=[...] after TYPE.
std::string ArshinInputLine(const ArshinItem& item, int biasMinutes);

// "<folder>/<prefix>_<yyyymmdd>.xml" of the group's day.
std::filesystem::path ArshinOutputPath(const std::filesystem::path& exportFolder,
                                       const std::string& prefix, const SystemTime& day);

struct ArshinExportSetup {
  std::filesystem::path exportFolder;  // "ARSHIN" in the program directory
  std::filesystem::path exporter;      // the exporter program; empty: not found at start-up
  uint32_t limitMs = kArshinExporterLimitMs;
  std::optional<int> biasMinutes;      // default: the system's
};

// A group whose XML file was not made.
struct ArshinExportFailure {
  std::filesystem::path file;          // the XML file of the group
  std::vector<std::string> serials;    // the items' serial numbers
  std::string reason;                  // when known (input.txt not written: why)
};

struct ArshinExportOutcome {
  int groups = 0;
  std::vector<std::filesystem::path> written;  // XML files of the groups that succeeded
  std::vector<ArshinExportFailure> failed;
};

// The whole export with its messages to the reporter: "Нет данных для
// экспорта!" without items, "Экспорт успешно завершен!" when at least one
// group succeeded; a run where every group failed ends without a message
// (the exporter's own reason goes to the log).
ArshinExportOutcome ExportToArshin(IStorageReporter& reporter, bool primary,
                                   const std::string& prefix,
                                   const std::vector<ResultsRecord>& records,
                                   const ArshinParameters& parameters,
                                   const SystemTime& productionDate,
                                   const std::string& metrologist,
                                   const ArshinExportSetup& setup);

// The run over items already built (ExportToArshin builds them from the
// records and comes here).
ArshinExportOutcome ExportArshinItems(IStorageReporter& reporter, const std::string& prefix,
                                      std::vector<ArshinItem> items,
                                      const ArshinExportSetup& setup);

}  // namespace zr3
