#pragma once
// Export of verification records to the state register: the records of a
// passport run become items, grouped by verification day; each group is
// written to "input.txt" in the export folder (Windows-1251) and turned into
// "<prefix>_<yyyymmdd>.xml" by the exporter program within 30 s.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/SystemTime.h"
#include "app/UserInterface.h"
#include "export/ArshinParameters.h"
#include "reports/Judgement.h"
#include "storage/ResultsRecord.h"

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
  std::vector<std::string> referenceStandards;  // at most 10
  std::vector<ArshinInstrument> instruments;    // at most 10
  std::string temperature, pressure, humidity, type;
  // The verdict of the record (JudgeRecords). An unfit device is registered
  // as unfit with its failed parameters as the reason: no validity date, no
  // verification marks.
  bool fit = true;
  std::string unfitReasons;
  int32_t recordIndex = 0;  // the results file's key of the record
  // The protocol PDF the exporter embeds (PROTOCOL_FILE=[path]); empty: none.
  std::filesystem::path protocolFile;
};

inline constexpr const char* kArshinNoStickerMessage = "Для прибора №%s не указан номер наклейки";
inline constexpr const char* kArshinNoStickerText = "Нет";

// One item of a record. primary selects TYPE "PRIMARY", else "PERIODICAL".
// Only a Manufacturer of exactly "VUD" is the older maker. sticker: the
// record's stored sticker number (empty: none, written as "Нет").
ArshinItem BuildArshinItem(const ResultsRecord& record, const ArshinParameters& parameters,
                           bool primary, const SystemTime& productionDate,
                           const std::string& metrologist, const std::string& sticker = {});

// The reasons of an unfit device as the registry's reader understands them:
// one entry per value outside its limits ("t1, точка 1: 66,838 °С при
// допуске 64,539–66,739"), then the device's fault names, joined by "; " and
// cut at a whole entry within the schema's 1024 characters. Without such
// rows, the verdict's failed-parameter text.
inline constexpr size_t kArshinReasonsMaxChars = 1024;
std::string ArshinUnfitReasons(const Verdict& verdict);

// A value as input.txt can carry it: no "[", "]" (they end or open a token)
// and no line end (one record per line): "\r\n" and the brackets are
// removed, a lone "\r" or "\n" becomes a space.
std::string ArshinInputValue(std::string value);
// True when a typed name can go into input.txt unchanged.
bool IsArshinInputSafe(std::string_view value);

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
  std::optional<int> biasMinutes;  // default: the system's
  // Protocol PDFs to embed, by record key (ATTACH_PROTOCOL=[1]).
  std::map<int32_t, std::filesystem::path> protocolFiles;
};

// A record the export did not take, and why (for the operator).
struct ArshinRefusal {
  std::string serial;  // as the record is exported ("21-005678")
  std::string reason;
  bool operator==(const ArshinRefusal&) const = default;
};

struct ArshinExportOutcome {
  int groups = 0;
  std::vector<std::filesystem::path> written;  // XML files written, packets in order
  std::vector<std::string> exported;           // serials of the records in them
  std::vector<ArshinRefusal> refused;          // records left out
  std::vector<std::string> notes;              // e.g. an earlier file of a day kept

  // "№21-005678: reason" per refused record, then the notes.
  std::vector<std::string> ErrorLines() const;
};

// What the export box says when not everything went: the files, the
// records exported and the ones refused with their reasons.
std::string ArshinSummaryText(const ArshinExportOutcome& outcome);

// The whole export with its messages to the reporter: "Нет данных для
// экспорта!" without items, "Экспорт успешно завершен!" when every record
// was exported, otherwise a box listing what was exported and what was not.
// A fit device without a sticker number is refused before the exporter
// runs; one refused record never keeps the others of its day out.
// stickers: stored numbers by record key.
ArshinExportOutcome ExportToArshin(IUserInterface& reporter, bool primary,
                                   const std::string& prefix,
                                   const std::vector<ResultsRecord>& records,
                                   const ArshinParameters& parameters,
                                   const SystemTime& productionDate, const std::string& metrologist,
                                   const ArshinExportSetup& setup,
                                   const std::map<int32_t, std::string>& stickers = {});

// The run over items already built (ExportToArshin builds them from the
// records and comes here).
ArshinExportOutcome ExportArshinItems(IUserInterface& reporter, const std::string& prefix,
                                      std::vector<ArshinItem> items,
                                      const ArshinExportSetup& setup);

}  // namespace zr3
