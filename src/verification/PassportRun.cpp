#include "verification/PassportRun.h"

#include <set>

#include "app/FileHelpers.h"
#include "app/Identity.h"
#include "app/StringFormat.h"
#include "printing/PassportPrinting.h"
#include "printing/Register.h"
#include "reports/Judgement.h"
#include "reports/ProtocolFile.h"
#include "storage/ResultsQuery.h"

namespace zr3 {

namespace fs = std::filesystem;

namespace {

class SilentReporter final : public IStorageReporter {
 public:
  void Log(const std::string&) override {}
  int Message(const std::string&, const std::string&, unsigned) override { return mb::kIdOk; }
};

}  // namespace

bool IsExportedToArshin(const ResultsRecord& record) { return (record.version.U8(24) & 2) == 0; }

PassportRunOutcome RunPassports(const PassportRunRequest& request, PassportRunEnvironment& env) {
  SilentReporter silent;
  IStorageReporter& reporter = env.reporter ? *env.reporter : silent;
  PassportRunOutcome outcome;
  outcome.metrologist = env.metrologist;
  if (!env.db) return outcome;

  for (uint32_t serial : request.serials) {
    std::vector<ResultsRecord> list;
    if (env.db->ReadResults(ResultsQuery::LatestOfSerialByPrintDate(serial), list, &reporter) &&
        !list.empty()) {
      outcome.records.push_back(list.front());
    } else {
      reporter.Message(gFormat(kNoResultsForDeviceMessage, static_cast<int>(serial)),
                       kCaptionInformation, mb::kExclamation);
    }
  }
  if (outcome.records.empty()) {
    reporter.Message(kNoDeviceToPrintMessage, kCaptionInformation, mb::kInformation);
    return outcome;
  }
  outcome.ran = true;
  const std::vector<ResultsRecord>& records = outcome.records;
  // A device judged unfit gets its passport without the verification block
  // and goes to the register as unfit; the log says why.
  for (const ResultsRecord& r : records)
    if (const Verdict v = JudgeRecords(r); !v.passed)
      reporter.Log(gFormat(kUnfitDeviceLogLine, static_cast<int>(r.Serial()), v.failedText.c_str()));

  std::vector<PassportJob> jobs;
  for (const ResultsRecord& r : records)
    jobs.push_back(BuildPassportJob(r, env.workFolder, request.passportPdf, request.protocolPdf));

  std::vector<fs::path> bitmaps;
  if (env.choosePrinter) {
    if (QPrinter* printer = env.choosePrinter())
      bitmaps = PrintPassports(*printer, records, jobs, request.options, reporter);
  } else if (env.drawWithoutPrinter) {
    bitmaps = SavePassportBitmaps(records, jobs, request.options);
  }
  for (const fs::path& b : bitmaps) outcome.files.push_back({"passport", b});

  // The PDFs of a run come from one converter process per kind.
  if (request.protocolPdf) {
    std::vector<PdfJob> pdfJobs;
    for (size_t i = 0; i < records.size(); ++i) {
      const PassportJob& job = jobs[i];
      if (WriteProtocolFile(*env.db, env.mode, records[i].Serial(), job.ProtocolHtmlPath(),
                            env.equipment, env.useHeader, &reporter))
        pdfJobs.push_back({job.ProtocolHtmlPath(), job.ProtocolPdfPath()});
    }
    std::vector<PdfResult> done(pdfJobs.size());
    if (env.pdf) done = env.pdf->ConvertBatch(PdfSource::kHtml, pdfJobs);
    for (size_t k = 0; k < pdfJobs.size(); ++k) {
      outcome.files.push_back({"protocol", pdfJobs[k].source});
      if (done[k]) outcome.files.push_back({"protocol", pdfJobs[k].destination});
    }
  }

  if (request.passportPdf) {
    std::vector<PdfJob> pdfJobs;
    for (const PassportJob& job : jobs) pdfJobs.push_back({job.BitmapPath(), job.PassportPdfPath()});
    if (env.pdf) {
      const std::vector<PdfResult> done = env.pdf->ConvertBatch(PdfSource::kBitmap, pdfJobs);
      for (size_t k = 0; k < pdfJobs.size(); ++k)
        if (done[k]) outcome.files.push_back({"passport", pdfJobs[k].destination});
    }
    std::set<fs::path> registers;
    for (size_t i = 0; i < records.size(); ++i) {
      const ResultsRecord& r = records[i];
      const std::string device = FamilyDesignation(r.DeviceType()) + "-" +
                                 ModelText(r.ModelCode(), r.PlatformWord(), false);
      if (UpdateRegister(jobs[i].passportFolder, device, gFormat("%.6d", static_cast<int>(r.Serial())),
                         gFormat("%.2d.%.2d.%.2d", r.printDate.day, r.printDate.month, r.printDate.year)) &&
          registers.insert(jobs[i].passportFolder / kRegisterFileName).second)
        outcome.files.push_back({"register", jobs[i].passportFolder / kRegisterFileName});
    }
  }

  if (env.exporterFound && env.arshinParameters) {
    bool haveMetrologist = !outcome.metrologist.empty();
    if (!haveMetrologist && env.chooseMetrologist) {
      std::string chosen;
      if (env.chooseMetrologist(env.arshinParameters->metrologists, chosen)) {
        outcome.metrologist = chosen;
        haveMetrologist = true;
      }
    }
    std::vector<ResultsRecord> exported;
    for (const ResultsRecord& r : records)
      if (IsExportedToArshin(r)) exported.push_back(r);
    if (haveMetrologist && !exported.empty()) {
      const ArshinExportOutcome e =
          ExportToArshin(reporter, false, kArshinPrefix, exported, *env.arshinParameters,
                         request.options.engineerDate, outcome.metrologist, env.arshin);
      for (const fs::path& xml : e.written) outcome.files.push_back({"arshin", xml});
    }
  }
  return outcome;
}

}  // namespace zr3
