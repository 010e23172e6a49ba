#include "verification/PassportRun.h"

#include "app/CHeatMeterVestoraApp.h"

#include <algorithm>
#include <set>

#include "app/Cp1251.h"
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

// One conversion of the run, with the device it belongs to.
struct Conversion {
  size_t record = 0;
  fs::path source, destination;
};

// The result per conversion, all of one kind through one converter process.
std::vector<PdfResult> ConvertAll(PdfConversion* pdf, PdfSource kind,
                                  const std::vector<Conversion>& list) {
  if (!pdf)
    return std::vector<PdfResult>(list.size(), PdfResult{false, "преобразование в PDF недоступно"});
  std::vector<PdfJob> jobs;
  for (const Conversion& c : list) jobs.push_back({c.source, c.destination});
  return pdf->ConvertBatch(kind, jobs);
}

// Stores the numbers the run was given, then hands out the roll; every
// number that cannot be stored is said so and the device goes without.
void StoreRunStickers(const PassportRunRequest& request, ResultsStore& db,
                      const std::vector<ResultsRecord>& records, PassportRunOutcome& outcome,
                      IUserInterface& reporter) {
  std::map<uint32_t, std::string> wanted = request.stickers;
  if (!request.firstSticker.empty()) {
    std::vector<uint32_t> order;
    for (const ResultsRecord& r : records)
      if (!wanted.count(r.Serial())) order.push_back(r.Serial());
    std::string error;
    const uint32_t r0 = order.empty() ? 0 : order.front();
    if (!FillConsecutiveStickers(
            request.firstSticker, order,
            [&](uint32_t serial) { return StickerInfoOf(db, serial, &reporter); }, wanted, &error))
      outcome.failures.push_back({r0, kStickerFailure, {}, error});
  }
  for (const ResultsRecord& r : records) {
    const auto w = wanted.find(r.Serial());
    if (w == wanted.end()) continue;
    const std::string serial = FormatSerialNumber(r.Serial());
    if (!JudgeRecords(r).passed) {
      outcome.failures.push_back(
          {r.Serial(), kStickerFailure, {}, gFormat(kStickerUnfitMessage, serial.c_str())});
      continue;
    }
    std::string refusal;
    if (!db.SetStickerNumber(r.index, w->second, &reporter, &refusal))
      outcome.failures.push_back({r.Serial(), kStickerFailure, {}, refusal});
  }
}

}  // namespace

void SetPassportRunContext(PassportRunEnvironment& env, const StartupContext& ctx,
                           const fs::path& exporter) {
  env.mode = ctx.Mode();
  env.workFolder = ctx.WorkFolder();
  env.equipment = ctx.Header().Equipment();
  env.useHeader = ctx.Settings().useRostestHeader != 0;
  // A training process exports into ARSHIN/УЧЕБНЫЙ.
  env.arshin.exportFolder = DocumentFolder(ctx.ProgramDir() / kArshinFolder);
  env.arshin.exporter = exporter;
  env.exporterFound = !exporter.empty();
}

std::string PassportProgressText(const PassportProgress& p) {
  if (p.device <= 0) return p.step + "...";
  return gFormat("Прибор №%u (%d из %d): ", p.serial, p.device, p.devices) + p.step;
}

std::string PassportRunFailureText(const PassportRunFailure& f) {
  std::string s = "прибор №" + gFormat("%u", f.serial) + ": " + f.what;
  if (!f.file.empty()) s += ": " + f.file.string();
  if (!f.reason.empty()) s += " (" + f.reason + ")";
  return s;
}

std::string PassportRunFailuresMessage(const std::vector<PassportRunFailure>& failures) {
  std::string s = kFailedOutputsMessage;
  for (const PassportRunFailure& f : failures) s += "\r\n" + PassportRunFailureText(f);
  return s;
}

PassportStickerInfo StickerInfoOf(ResultsStore& db, uint32_t serial, IUserInterface* reporter) {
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

std::string StickerOwnerMessage(ResultsStore& db, const std::string& number, uint32_t serial,
                                IUserInterface* reporter) {
  const auto owner = db.FindStickerOwner(number);
  if (!owner) return {};
  if (owner->serial == serial && owner->index == StickerInfoOf(db, serial, reporter).index)
    return {};
  return ResultsStore::StickerTakenText(number, *owner);
}


PassportRunOutcome RunPassports(const PassportRunRequest& request, PassportRunEnvironment& env) {
  QuietUserInterface silent;
  IUserInterface& reporter = env.reporter ? *env.reporter : silent;
  PassportRunOutcome outcome;
  outcome.metrologist = env.metrologist;
  if (!env.db) return outcome;
  auto fail = [&outcome](uint32_t serial, const char* what, const fs::path& file,
                         std::string reason = {}) {
    outcome.failures.push_back({serial, what, file, std::move(reason)});
  };

  for (uint32_t serial : request.serials) {
    std::vector<ResultsRecord> list;
    if (env.db->ReadResults(ResultsQuery::LatestOfSerialByPrintDate(serial), list, &reporter) &&
        !list.empty()) {
      outcome.records.push_back(list.front());
    } else {
      reporter.Ask(Question{
          gFormat(kNoResultsForDeviceMessage, serial), kCaptionInformation, mb::kExclamation, {}});
      fail(serial, kNoResultsFailure, {});
    }
  }
  if (outcome.records.empty()) {
    reporter.Ask(Question{kNoDeviceToPrintMessage, kCaptionInformation, mb::kInformation, {}});
    return outcome;
  }
  outcome.ran = true;
  const std::vector<ResultsRecord>& records = outcome.records;
  env.db->SetHistoryAuthor(env.historyAuthor);
  StoreRunStickers(request, *env.db, records, outcome, reporter);
  for (const PassportRunFailure& f : outcome.failures)
    if (f.what == std::string(kStickerFailure)) reporter.OnLog(PassportRunFailureText(f) + "\r\n");
  // A device judged unfit gets its passport without the verification block
  // and goes to the register as unfit; the log says why.
  for (const ResultsRecord& r : records)
    if (const Verdict v = JudgeRecords(r); !v.passed)
      reporter.OnLog(gFormat(kUnfitDeviceLogLine, r.Serial(), v.failedText.c_str()) + "\r\n");

  // Texts of the results file that Windows-1251 cannot hold: said once per
  // record, before they reach the passport, the protocol and the export.
  for (const ResultsRecord& r : records) {
    const std::pair<const char*, const std::string*> fields[] = {{"Поверитель", &r.verifier},
                                                                 {"Инженер", &r.engineer},
                                                                 {"Изготовитель", &r.manufacturer},
                                                                 {"Госреестр", &r.stateRegister}};
    for (const auto& [field, text] : fields)
      if (const std::string why = cp1251::RefusalText(*text); !why.empty())
        reporter.OnLog(gFormat(kUnwritableTextLogLine, r.Serial(), field, why.c_str()) + "\r\n");
  }

  std::vector<PassportJob> jobs;
  for (const ResultsRecord& r : records)
    jobs.push_back(BuildPassportJob(r, env.workFolder, request.passportPdf, request.protocolPdf));

  // Progress and stop. A stop leaves the devices from `from` on without
  // their documents, and every device when a later step would still have
  // made some of its own.
  const bool anyExport = env.exporterFound && env.arshinParameters &&
                         (!env.metrologist.empty() || env.chooseMetrologist) &&
                         std::any_of(records.begin(), records.end(),
                                     [](const ResultsRecord& r) { return IsExportedToArshin(r); });
  auto step = [&](size_t device, const char* what) {
    if (!env.progress) return;
    PassportProgress p;
    p.devices = static_cast<int>(records.size());
    if (device < records.size()) {
      p.device = static_cast<int>(device) + 1;
      p.serial = records[device].Serial();
    }
    p.step = what;
    env.progress(p);
  };
  auto stopAt = [&](size_t from, bool laterWork) {
    outcome.stopped = true;
    for (size_t i = 0; i < records.size(); ++i)
      if (i >= from || laterWork) fail(records[i].Serial(), kStoppedFailure, {}, kStoppedReason);
    reporter.OnLog(std::string(kStoppedLogLine) + "\r\n");
  };
  constexpr size_t kAll = static_cast<size_t>(-1);

  std::vector<fs::path> bitmaps;
  bool drawn = false;
  size_t drawingStopped = kAll;
  auto nextPassport = [&](const char* what) -> NextPassport {
    return [&, what](size_t i) {
      if (env.stop.IsCancelled()) {
        drawingStopped = i;
        return false;
      }
      step(i, what);
      return true;
    };
  };
  if (env.choosePrinter) {
    if (QPrinter* printer = env.choosePrinter()) {
      bool printed = true;
      bitmaps = PrintPassports(*printer, records, jobs, request.options, reporter, &printed,
                               nextPassport(kPrintStep));
      drawn = true;
      if (!printed)
        for (const ResultsRecord& r : records) fail(r.Serial(), kNotPrintedFailure, {});
    }
  } else if (env.drawWithoutPrinter) {
    bitmaps = SavePassportBitmaps(records, jobs, request.options, nextPassport(kDrawStep));
    drawn = true;
  }
  for (const fs::path& b : bitmaps) outcome.files.push_back({"passport", b});
  if (drawingStopped != kAll) {
    stopAt(drawingStopped, request.protocolPdf || request.passportPdf || anyExport);
    return outcome;
  }
  // Only a bitmap drawn now goes into a PDF: an older one of the same name
  // would give a passport of other data.
  std::vector<bool> bitmapWritten(records.size(), false);
  for (size_t i = 0; i < records.size(); ++i) {
    if (!jobs[i].saveBitmap) continue;
    bitmapWritten[i] =
        std::find(bitmaps.begin(), bitmaps.end(), jobs[i].BitmapPath()) != bitmaps.end();
    if (drawn && !bitmapWritten[i]) fail(records[i].Serial(), kBitmapFailure, jobs[i].BitmapPath());
  }

  if (request.protocolPdf) {
    std::vector<Conversion> pages;
    for (size_t i = 0; i < records.size(); ++i) {
      // The pages written so far are not converted either.
      if (env.stop.IsCancelled()) {
        stopAt(0, true);
        return outcome;
      }
      step(i, kProtocolStep);
      const PassportJob& job = jobs[i];
      std::string why;
      if (WriteProtocolFile(*env.db, env.mode, records[i].Serial(), job.ProtocolHtmlPath(),
                            env.equipment, env.useHeader, &reporter, &why)) {
        outcome.files.push_back({"protocol", job.ProtocolHtmlPath()});
        pages.push_back({i, job.ProtocolHtmlPath(), job.ProtocolPdfPath()});
      } else {
        fail(records[i].Serial(), kProtocolFailure, job.ProtocolHtmlPath(), why);
        fail(records[i].Serial(), kProtocolPdfFailure, job.ProtocolPdfPath());
      }
    }
    if (env.stop.IsCancelled()) {
      stopAt(0, true);
      return outcome;
    }
    step(kAll, kProtocolPdfStep);
    const std::vector<PdfResult> done = ConvertAll(env.pdf, PdfSource::kHtml, pages);
    for (size_t k = 0; k < pages.size(); ++k) {
      if (done[k])
        outcome.files.push_back({"protocol", pages[k].destination});
      else
        fail(records[pages[k].record].Serial(), kProtocolPdfFailure, pages[k].destination,
             done[k].message);
    }
  }

  if (request.passportPdf) {
    std::vector<Conversion> passports;
    for (size_t i = 0; i < records.size(); ++i) {
      if (bitmapWritten[i])
        passports.push_back({i, jobs[i].BitmapPath(), jobs[i].PassportPdfPath()});
      else if (drawn)  // a cancelled print dialog makes no passports, by choice
        fail(records[i].Serial(), kPassportPdfFailure, jobs[i].PassportPdfPath());
    }
    if (env.stop.IsCancelled()) {
      stopAt(0, true);
      return outcome;
    }
    step(kAll, kPassportPdfStep);
    const std::vector<PdfResult> done = ConvertAll(env.pdf, PdfSource::kBitmap, passports);
    for (size_t k = 0; k < passports.size(); ++k) {
      if (done[k])
        outcome.files.push_back({"passport", passports[k].destination});
      else
        fail(records[passports[k].record].Serial(), kPassportPdfFailure, passports[k].destination,
             done[k].message);
    }
    // The register lists a device once its passport exists.
    std::set<fs::path> registers;
    for (size_t k = 0; k < passports.size(); ++k) {
      if (!done[k]) continue;
      const ResultsRecord& r = records[passports[k].record];
      const PassportJob& job = jobs[passports[k].record];
      const std::string device = FamilyDesignation(r.DeviceType()) + "-" +
                                 ModelText(r.ModelCode(), r.PlatformWord(), false);
      const fs::path file = job.passportFolder / kRegisterFileName;
      const RegisterUpdate u = UpdateRegister(
          job.passportFolder, device, gFormat("%.6u", r.Serial()),
          gFormat("%.2d.%.2d.%.2d", r.printDate.day, r.printDate.month, r.printDate.year));
      if (!u.movedAside.empty()) {
        const std::string text = gFormat(kRegisterMovedAsideMessage, file.string().c_str(),
                                         u.movedAside.string().c_str());
        reporter.OnLog(text + "\r\n");
        reporter.Ask(Question{text, kCaptionInformation, mb::kExclamation, {}});
      }
      if (!u.written)
        fail(r.Serial(), kRegisterFailure, file, u.error);
      else if (registers.insert(file).second)
        outcome.files.push_back({"register", file});
    }
  }

  std::vector<ResultsRecord> exported;
  for (const ResultsRecord& r : records)
    if (IsExportedToArshin(r)) exported.push_back(r);
  if (env.exportRequired && (!env.exporterFound || !env.arshinParameters)) {
    for (const ResultsRecord& r : exported)
      fail(r.Serial(), kNoExporterFailure,
           env.arshin.exportFolder.parent_path() / kArshinExporterProgram);
  } else if (env.exporterFound && env.arshinParameters) {
    bool haveMetrologist = !outcome.metrologist.empty();
    if (!haveMetrologist && env.chooseMetrologist) {
      std::string chosen;
      if (env.chooseMetrologist(env.arshinParameters->metrologists, chosen)) {
        outcome.metrologist = chosen;
        haveMetrologist = true;
      }
    }
    if (haveMetrologist && !exported.empty() && env.stop.IsCancelled()) {
      outcome.stopped = true;
      for (const ResultsRecord& r : exported) fail(r.Serial(), kStoppedFailure, {}, kStoppedReason);
      reporter.OnLog(std::string(kStoppedLogLine) + "\r\n");
      return outcome;
    }
    if (haveMetrologist && !exported.empty()) step(kAll, kArshinStep);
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
            env.pdf->ConvertToPdf(PdfSource::kHtml, job.ProtocolHtmlPath(),
                                  job.ProtocolPdfPath())) {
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
      // Each record left out is a failure of the run, with the file of its
      // day, in list order.
      for (const ResultsRecord& r : exported)
        for (const ArshinRefusal& refusal : outcome.arshin.refused)
          if (FormatSerialNumber(r.Serial()) == refusal.serial)
            fail(r.Serial(), kArshinFailure,
                 ArshinOutputPath(env.arshin.exportFolder, kArshinPrefix, r.printDate),
                 refusal.reason);
    }
  }
  return outcome;
}

}  // namespace zr3
