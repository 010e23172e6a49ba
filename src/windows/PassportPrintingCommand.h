#pragma once
// "Печать паспортов (списком)..." (32791): the passport list dialog titled
// "Печать паспортов", pre-filled with the serial numbers of the last protocol
// list, "Дубликат" ticked and locked; after OK the passport run with the
// window's print dialog as the printer choice (starting with the printer
// chosen last) and the metrologist selection window for the registry
// export, under the wait cursor.
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/ArshinParameters.h"
#include "storage/ResultsRecord.h"

class QPrinter;
class QWidget;

namespace zr3 {

class IUserInterface;
class ResultsStore;
class StartupContext;

class PassportPrintingCommand {
 public:
  // Start-up: the registry exporter is looked for and its parameters read,
  // once for the program's life.
  PassportPrintingCommand(QWidget* window, const StartupContext& ctx);
  ~PassportPrintingCommand();
  PassportPrintingCommand(const PassportPrintingCommand&) = delete;
  PassportPrintingCommand& operator=(const PassportPrintingCommand&) = delete;

  // The command. False when the dialog was cancelled or no record was found.
  bool Run(const std::vector<uint32_t>& serials, ResultsStore& db, IUserInterface* reporter);

  // The registry export of stored records (the archive search's ticked
  // ones): the metrologist asked for as in the passport run, each record
  // with its stored sticker number; the outcome's box says what went.
  void ExportRecords(const std::vector<ResultsRecord>& records, ResultsStore& db,
                     IUserInterface* reporter, QWidget* over);

  // Reads arshin_params.txt again (after the parameters dialog wrote it).
  void ReloadParameters();

  // The export's metrologist: chosen at the first export, kept from then on.
  const std::string& Metrologist() const { return metrologist_; }
  bool ExporterFound() const { return !exporter_.empty(); }

 private:
  QPrinter* ChoosePrinter();
  bool ChooseMetrologist(QWidget* over);
  void ReportParameterProblems(IUserInterface* reporter);

  QWidget* window_;
  const StartupContext& ctx_;
  std::filesystem::path exporter_;
  ArshinParameters parameters_;
  std::vector<std::string> parameterProblems_;
  std::unique_ptr<QPrinter> printer_;
  std::string metrologist_;
};

}  // namespace zr3
