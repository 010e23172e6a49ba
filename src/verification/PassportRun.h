#pragma once
// The passport run of "Печать паспортов (списком)..." after its list dialog:
// the newest record of every listed serial, the passports (printed, or only
// drawn for their files), the protocol pages and PDFs, the passport PDFs
// with the month's register, and the hand-over to the registry export. The
// window and the console command both run it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "export/ArshinExport.h"
#include "printing/PassportJob.h"
#include "printing/PassportLayout.h"
#include "printing/PassportStickers.h"
#include "reports/PdfConversion.h"
#include "reports/Protocol.h"
#include "storage/ResultsDatabase.h"

class QPrinter;

namespace zr3 {

// The dialog's values.
struct PassportRunRequest {
  std::vector<uint32_t> serials;
  PassportOptions options;  // engineer, date, duplicate, no next date
  bool passportPdf = false;
  bool protocolPdf = false;
  // Sticker numbers typed for devices of the list (serial -> 11 digits),
  // stored with their newest records; and the first number of a roll for
  // the fit devices that have none yet (empty: none).
  std::map<uint32_t, std::string> stickers;
  std::string firstSticker;
};

struct PassportRunEnvironment {
  ResultsDatabase* db = nullptr;  // the open results file
  int mode = 0;                   // 1 in acceptance control (protocol files)
  std::filesystem::path workFolder;
  EquipmentList equipment;  // the report header's equipment lines
  bool useHeader = false;
  PdfConversion* pdf = nullptr;
  // The registry export: only when the exporter was found at start-up.
  bool exporterFound = false;
  ArshinExportSetup arshin;
  const ArshinParameters* arshinParameters = nullptr;
  std::string metrologist;  // the main window's choice; empty: ask
  // Offers the METROLOGIST_LASTNAME names; false on Cancel (no export).
  std::function<bool(const std::vector<std::string>& names, std::string& chosen)> chooseMetrologist;
  // Printing: asked for the printer once the jobs are built (the window's
  // print dialog, starting with the printer chosen last); nullptr means the
  // print was cancelled and nothing is drawn. Without it, drawWithoutPrinter
  // still draws every passport for its bitmap file (the console).
  std::function<QPrinter*()> choosePrinter;
  bool drawWithoutPrinter = false;
  IStorageReporter* reporter = nullptr;
};

struct PassportRunFile {
  std::string kind;  // "passport", "protocol", "register", "arshin"
  std::filesystem::path path;
};

struct PassportRunOutcome {
  bool ran = false;  // a record was found and the run went through
  std::vector<ResultsRecord> records;  // kept, in list order
  std::vector<PassportRunFile> files;  // written by the run, in order
  std::string metrologist;             // the name used (or chosen) for the export
  // The registry export: what was not exported and why (sticker numbers
  // that could not be stored, refused records, kept earlier files).
  ArshinExportOutcome arshin;
  std::vector<std::string> stickerErrors;
};

inline constexpr const char* kNoResultsForDeviceMessage = "Для прибора №%d не найдены результаты поверки!";
inline constexpr const char* kNoDeviceToPrintMessage = "Не найдено ни одного прибора для печати!";
inline constexpr const char* kArshinPrefix = "zr3";
inline constexpr const char* kUnfitDeviceLogLine = "Прибор №%d НЕ ГОДЕН (%s): паспорт без отметки о поверке";

PassportRunOutcome RunPassports(const PassportRunRequest& request, PassportRunEnvironment& env);

// The sticker-number facts of the serials' newest records, for the list
// dialog and the run.
PassportStickerInfo StickerInfoOf(ResultsDatabase& db, uint32_t serial, IStorageReporter* reporter);
// The message when the number is held by a record other than the serial's
// newest one; empty when free.
std::string StickerOwnerMessage(ResultsDatabase& db, const std::string& number, uint32_t serial,
                                IStorageReporter* reporter);

// The registry export of stored records (the range export, the archive
// search's ticked records): each record with its stored sticker number and
// its own production year, records the export does not take left out.
ArshinExportOutcome ExportStoredToArshin(ResultsDatabase& db, std::vector<ResultsRecord> records,
                                         const ArshinParameters& parameters, bool primary,
                                         const std::string& metrologist,
                                         const ArshinExportSetup& setup, IStorageReporter& reporter);

// Records the export takes: version block byte 24 with bit 1 clear.
bool IsExportedToArshin(const ResultsRecord& record);

}  // namespace zr3
