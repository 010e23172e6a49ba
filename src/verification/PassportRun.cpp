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

// Stores the numbers the run was given, then hands out the roll; every
// number that cannot be stored is said so and the device goes without.
void StoreRunStickers(const PassportRunRequest& request, ResultsDatabase& db,
                      const std::vector<ResultsRecord>& records, PassportRunOutcome& outcome,
                      IStorageReporter& reporter) {
  std::map<uint32_t, std::string> wanted = request.stickers;
  if (!request.firstSticker.empty()) {
    std::vector<uint32_t> order;
    for (const ResultsRecord& r : records)
      if (!wanted.count(r.Serial())) order.push_back(r.Serial());
    std::string error;
    if (!FillConsecutiveStickers(request.firstSticker, order,
                                 [&](uint32_t serial) { return StickerInfoOf(db, serial, &reporter); },
                                 wanted, &error))
      outcome.stickerErrors.push_back(error);
  }
  for (const ResultsRecord& r : records) {
    const auto w = wanted.find(r.Serial());
    if (w == wanted.end()) continue;
    const std::string serial = FormatSerialNumber(r.Serial());
    if (!JudgeRecords(r).passed) {
      outcome.stickerErrors.push_back(gFormat(kStickerUnfitMessage, serial.c_str()));
      continue;
    }
    std::string refusal;
    if (!db.SetStickerNumber(r.index, w->second, &reporter, &refusal))
      outcome.stickerErrors.push_back("№" + serial + ": " + refusal);
  }
}

}  // namespace

PassportStickerInfo StickerInfoOf(ResultsDatabase& db, uint32_t serial, IStorageReporter* reporter) {
  PassportStickerInfo info;
  std::vector<ResultsRecord> list;
  if (!db.ReadResults(ResultsQuery::LatestOfSerialByPrintDate(serial), list, reporter) ||
      list.empty())
    return info;
  info.found = true;
  info.fit = JudgeRecords(list.front()).passed;
  info.index = list.front().index;
  std::map<int32_t, std::string> stored;
  if (db.ReadStickerNumbers({info.index}, stored, reporter) && stored.count(info.index))
    info.stored = stored[info.index];
  return info;
}

std::string StickerOwnerMessage(ResultsDatabase& db, const std::string& number, uint32_t serial,
                                IStorageReporter* reporter) {
  const auto owner = db.FindStickerOwner(number);
  if (!owner) return {};
  if (owner->serial == serial && owner->index == StickerInfoOf(db, serial, reporter).index)
    return {};
  return ResultsDatabase::StickerTakenText(number, *owner);
}

ArshinExportOutcome ExportStoredToArshin(ResultsDatabase& db, std::vector<ResultsRecord> records,
                                         const ArshinParameters& parameters, bool primary,
                                         const std::string& metrologist,
                                         const ArshinExportSetup& setup, IStorageReporter& reporter) {
  std::erase_if(records, [](const ResultsRecord& r) { return !IsExportedToArshin(r); });
  std::vector<int32_t> indexes;
  for (const ResultsRecord& r : records) indexes.push_back(r.index);
  std::map<int32_t, std::string> stickers;
  db.ReadStickerNumbers(indexes, stickers, &reporter);
  std::vector<ArshinItem> items;
  for (const ResultsRecord& r : records) {
    // The year the registry is given: the production date the record
    // carries, else its print date.
    const SystemTime produced = r.produced.year > 1900 ? r.produced : r.printDate;
    const auto s = stickers.find(r.index);
    items.push_back(BuildArshinItem(r, parameters, primary, produced, metrologist,
                                    s == stickers.end() ? std::string() : s->second));
  }
  return ExportArshinItems(reporter, kArshinPrefix, std::move(items), setup);
}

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
  StoreRunStickers(request, *env.db, records, outcome, reporter);
  for (const std::string& e : outcome.stickerErrors) reporter.Log(e);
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

  if (request.protocolPdf) {
    for (size_t i = 0; i < records.size(); ++i) {
      const PassportJob& job = jobs[i];
      if (WriteProtocolFile(*env.db, env.mode, records[i].Serial(), job.ProtocolHtmlPath(),
                            env.equipment, env.useHeader, &reporter))
        outcome.files.push_back({"protocol", job.ProtocolHtmlPath()});
      if (env.pdf && env.pdf->ConvertToPdf(PdfSource::kHtml, job.ProtocolHtmlPath(), job.ProtocolPdfPath()))
        outcome.files.push_back({"protocol", job.ProtocolPdfPath()});
    }
  }

  if (request.passportPdf) {
    for (const PassportJob& job : jobs)
      if (env.pdf && env.pdf->ConvertToPdf(PdfSource::kBitmap, job.BitmapPath(), job.PassportPdfPath()))
        outcome.files.push_back({"passport", job.PassportPdfPath()});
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
    ArshinExportSetup setup = env.arshin;
    if (haveMetrologist && !exported.empty() && env.arshinParameters->attachProtocol == "1") {
      // Each result carries its protocol PDF: the one this run made, else
      // one made now.
      for (size_t i = 0; i < records.size(); ++i) {
        if (!IsExportedToArshin(records[i])) continue;
        const PassportJob& job = jobs[i];
        std::error_code ec;
        bool made = request.protocolPdf && fs::exists(job.ProtocolPdfPath(), ec);
        if (!made && env.pdf &&
            WriteProtocolFile(*env.db, env.mode, records[i].Serial(), job.ProtocolHtmlPath(),
                              env.equipment, env.useHeader, &reporter) &&
            env.pdf->ConvertToPdf(PdfSource::kHtml, job.ProtocolHtmlPath(), job.ProtocolPdfPath())) {
          outcome.files.push_back({"protocol", job.ProtocolPdfPath()});
          made = true;
        }
        if (made) setup.protocolFiles[records[i].index] = job.ProtocolPdfPath();
      }
    }
    if (haveMetrologist && !exported.empty()) {
      std::vector<int32_t> indexes;
      for (const ResultsRecord& r : exported) indexes.push_back(r.index);
      std::map<int32_t, std::string> stickers;
      env.db->ReadStickerNumbers(indexes, stickers, &reporter);
      outcome.arshin =
          ExportToArshin(reporter, false, kArshinPrefix, exported, *env.arshinParameters,
                         request.options.engineerDate, outcome.metrologist, setup, stickers);
      for (const fs::path& xml : outcome.arshin.written) outcome.files.push_back({"arshin", xml});
    }
  }
  return outcome;
}

}  // namespace zr3
