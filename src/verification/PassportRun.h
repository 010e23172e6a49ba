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

#include "app/UserInterface.h"
#include "export/ArshinExport.h"
#include "printing/PassportJob.h"
#include "printing/PassportLayout.h"
#include "printing/PassportStickers.h"
#include "reports/PdfConversion.h"
#include "reports/Protocol.h"
#include "storage/ResultsStore.h"
#include "verification/StartupContext.h"
#include "verification/StoredExport.h"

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
  ResultsStore* db = nullptr;  // the open results file
  int mode = 0;                // 1 in acceptance control (protocol files)
  std::filesystem::path workFolder;
  EquipmentList equipment;  // the report header's equipment lines
  bool useHeader = false;
  PdfConversion* pdf = nullptr;
  // The registry export: only when the exporter was found at start-up.
  bool exporterFound = false;
  ArshinExportSetup arshin;
  const ArshinParameters* arshinParameters = nullptr;
  std::string metrologist;  // the main window's choice; empty: ask
  // Who the history rows of sticker numbers name: the window's verifier;
  // empty (the console): the system user.
  std::string historyAuthor;
  // The console's --metrologist: the export was asked for, so a missing
  // exporter is a failure (in the window it only means there is no export).
  bool exportRequired = false;
  // Offers the METROLOGIST_LASTNAME names; false on Cancel (no export).
  std::function<bool(const std::vector<std::string>& names, std::string& chosen)> chooseMetrologist;
  // Printing: asked for the printer once the jobs are built (the window's
  // print dialog, starting with the printer chosen last); nullptr means the
  // print was cancelled and nothing is drawn. Without it, drawWithoutPrinter
  // still draws every passport for its bitmap file (the console).
  std::function<QPrinter*()> choosePrinter;
  bool drawWithoutPrinter = false;
  IUserInterface* reporter = nullptr;
  // Where the run is: called on the run's thread as each step begins.
  std::function<void(const PassportProgress&)> progress;
  // Once cancelled, the run goes no further than the device in hand (a
  // converter batch or the export is not cut short); every device whose
  // documents were not all made by then is a failure (kStoppedFailure).
  CancellationToken stop;
};

// The part of the environment that comes from the started program: mode,
// work folder, the report header (equipment lines and its switch), the export
// folder and the exporter found at start-up (empty: none). The window and the
// console both take it from here, so their protocols are the same.
void SetPassportRunContext(PassportRunEnvironment& env, const StartupContext& context,
                           const std::filesystem::path& exporter);

struct PassportRunFile {
  std::string kind;  // "passport", "protocol", "register", "arshin"
  std::filesystem::path path;
};

// An output that was asked for and not made.
struct PassportRunFailure {
  uint32_t serial = 0;
  std::string what;            // which output, as the operator reads it
  std::filesystem::path file;  // the file that was not written (empty: none)
  std::string reason;          // the system's or the converter's text, when known
};

struct PassportRunOutcome {
  bool ran = false;                          // a record was found and the run went through
  std::vector<ResultsRecord> records;        // kept, in list order
  std::vector<PassportRunFile> files;        // written by the run, in order
  std::vector<PassportRunFailure> failures;  // in the order they happened
  std::string metrologist;                   // the name used (or chosen) for the export
  // The registry export: files, records exported and refused (each refused
  // record is also among the failures).
  ArshinExportOutcome arshin;
  bool stopped = false;  // the run was stopped before its end
  bool Complete() const { return ran && failures.empty(); }
};

// "Прибор №N (K из M): STEP", or only the step for one of all devices.
std::string PassportProgressText(const PassportProgress& progress);

// "прибор №N: WHAT: FILE (REASON)", one failure on one line.
std::string PassportRunFailureText(const PassportRunFailure& failure);
// The window's one box after a run with failures: every failure on a line.
std::string PassportRunFailuresMessage(const std::vector<PassportRunFailure>& failures);

inline constexpr const char* kFailedOutputsMessage = "Не все документы созданы:";
inline constexpr const char* kNoResultsFailure = "не найдены результаты поверки";
inline constexpr const char* kNotPrintedFailure = "паспорт не напечатан";
inline constexpr const char* kBitmapFailure = "рисунок паспорта не записан";
inline constexpr const char* kPassportPdfFailure = "PDF паспорта не записан";
inline constexpr const char* kProtocolFailure = "протокол не записан";
inline constexpr const char* kProtocolPdfFailure = "PDF протокола не записан";
inline constexpr const char* kRegisterFailure = "строка реестра не записана";
inline constexpr const char* kArshinFailure = "выгрузка для ARSHIN не записана";
inline constexpr const char* kStickerFailure = "номер наклейки не сохранён";
inline constexpr const char* kNoExporterFailure = "программа выгрузки для ARSHIN не найдена";
inline constexpr const char* kStoppedFailure = "документы созданы не все";
inline constexpr const char* kStoppedReason = "остановлено оператором";

// The steps as the progress names them.
inline constexpr const char* kPrintStep = "печать паспорта";
inline constexpr const char* kDrawStep = "рисунок паспорта";
inline constexpr const char* kProtocolStep = "протокол";
inline constexpr const char* kProtocolPdfStep = "PDF протоколов";
inline constexpr const char* kPassportPdfStep = "PDF паспортов";
inline constexpr const char* kArshinStep = "выгрузка для ARSHIN";

inline constexpr const char* kNoResultsForDeviceMessage =
    "Для прибора №%u не найдены результаты поверки!";
inline constexpr const char* kNoDeviceToPrintMessage = "Не найдено ни одного прибора для печати!";
inline constexpr const char* kUnwritableTextLogLine =
    "Прибор №%u: поле «%s»: %s; в документах он будет заменён на «?»";
inline constexpr const char* kStoppedLogLine = "Печать паспортов остановлена оператором";
inline constexpr const char* kUnfitDeviceLogLine =
    "Прибор №%u НЕ ГОДЕН (%s): паспорт без отметки о поверке";

PassportRunOutcome RunPassports(const PassportRunRequest& request, PassportRunEnvironment& env);

// The sticker-number facts of the serials' newest records, for the list
// dialog and the run.
PassportStickerInfo StickerInfoOf(ResultsStore& db, uint32_t serial, IUserInterface* reporter);
// The message when the number is held by a record other than the serial's
// newest one; empty when free.
std::string StickerOwnerMessage(ResultsStore& db, const std::string& number, uint32_t serial,
                                IUserInterface* reporter);


}  // namespace zr3
