#include "export/ArshinExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "app/ChildProcess.h"
#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "app/Identity.h"
#include "app/StringFormat.h"
#include "reports/Judgement.h"

namespace zr3 {

namespace fs = std::filesystem;

namespace {

std::string Cleaned(std::string s) {
  for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 2);
  std::erase(s, '[');
  std::erase(s, ']');
  return s;
}

SystemTime Midnight(int year, int month, int day) { return SystemTime::Make(year, month, day); }

bool SameDay(const SystemTime& a, const SystemTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

std::string DateToken(const char* key, const SystemTime& t, int bias) {
  const int magnitude = bias < 0 ? -bias : bias;
  return gFormat("%s=[%.2d-%.2d-%.2d%c%.2d:%.2d] ", key, t.year, t.month, t.day,
                 bias >= 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

// Replaced as a whole, Windows-1251. 0 or errno.
int WriteInputFile(const fs::path& path, const std::string& utf8) {
  return WriteFileAtomically(path, cp1251::FromUtf8(utf8));
}

bool RunExporter(IStorageReporter& reporter, const ArshinExportSetup& setup,
                 const fs::path& input, const fs::path& output) {
  if (setup.exporter.empty()) return false;
  ChildOptions options;
  options.timeoutMs = setup.limitMs;
  options.captureErrors = true;
  const ChildOutcome r = RunChildProcess(setup.exporter, {input.string(), output.string()}, options);
  if (!r.errorText.empty()) {
    std::string line = r.errorText;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    reporter.Log(line);
  }
  if (r.timedOut || r.leftChildren)
    reporter.Log("ARSHINFormatExporter: " + r.Problem(setup.limitMs));
  return r.Succeeded();
}

}  // namespace

ArshinItem BuildArshinItem(const ResultsRecord& record, const ArshinParameters& p, bool primary,
                           const SystemTime& productionDate, const std::string& metrologist) {
  ArshinItem item;
  const bool older = record.manufacturer == "VUD";
  item.registerNumber = older ? p.registerNumberOld : p.registerNumberNew;
  item.methodicName = older ? p.methodicOld : p.methodicNew;
  item.serialNumber = FormatSerialNumber(record.Serial());
  item.deviceName = FamilyDesignation(record.DeviceType()) + "-" +
                    ModelText(record.ModelCode(), record.PlatformWord(), false);
  item.signCipher = p.organizationWorkCode;
  item.organization = p.organizationWork;
  item.certNumber = p.certificateNumberWork;
  const SystemTime& d = record.printDate;
  item.verificationDate = Midnight(d.year, d.month, d.day);
  // Day and month four years on, minus one day. The fields are normalised
  // through the epoch count, so 29 February of a year without one rolls on
  // to 1 March before the day is taken off.
  item.validityDate =
      SystemTime::FromEpochSeconds(Midnight(d.year + 4, d.month, d.day).ToEpochSeconds() - 86400);
  item.stickerNumber = "Нет";
  item.signPass = 1;
  item.signDev = 1;
  item.productionYear = gFormat("%d", productionDate.year);
  item.metrologist = metrologist;
  for (size_t i = 0; i < p.referenceStandards.size() && i < kArshinMaxListEntries; ++i)
    item.referenceStandards.push_back(Cleaned(p.referenceStandards[i]));
  for (size_t i = 0; i < p.instruments.size() && i < kArshinMaxListEntries; ++i) {
    const ArshinInstrument& mi = p.instruments[i];
    item.instruments.push_back({Cleaned(mi.mi), Cleaned(mi.typeNumber),
                                Cleaned(mi.manufactureNumber), Cleaned(mi.inventoryNumber)});
  }
  item.temperature = gFormat("%.3f %s%s", record.extTemperature, "°", "C");
  item.pressure = gFormat("%.3f %s", record.extPressure, "кПа");
  item.humidity = gFormat("%.3f %s", record.extHumidity, "%");
  item.type = primary ? "PRIMARY" : "PERIODICAL";
  // A device that failed must not go to the register as fit until a date
  // four years on.
  const Verdict verdict = JudgeRecords(record);
  if (!verdict.passed) {
    item.fit = false;
    item.unfitReasons = Cleaned(verdict.failedText);
    item.signPass = 0;
    item.signDev = 0;
  }
  return item;
}

std::vector<std::vector<ArshinItem>> GroupByVerificationDay(std::vector<ArshinItem> items) {
  std::vector<std::vector<ArshinItem>> groups;
  while (!items.empty()) {
    std::vector<ArshinItem> group;
    group.push_back(std::move(items.back()));
    items.pop_back();
    for (size_t i = items.size(); i-- > 0;) {
      if (SameDay(items[i].verificationDate, group.front().verificationDate)) {
        group.push_back(std::move(items[i]));
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

int LocalTimeZoneBiasMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return static_cast<int>(-local.tm_gmtoff / 60);
}

std::string ArshinInputLine(const ArshinItem& item, int bias) {
  std::string s;
  auto token = [&s](const char* key, const std::string& value) {
    s += key;
    s += "=[";
    // One record per line: the exporter ends a record at a line feed, and a
    // value of arshin_params.txt may span lines (only "\r\n" ends one there).
    for (char c : value) s += c == '\n' ? ' ' : c;
    s += "] ";
  };
  token("REGISTER_NUMBER", item.registerNumber);
  token("SERIAL_NUMBER", item.serialNumber);
  token("DEVICE_NAME", item.deviceName);
  token("SIGN_CIPHER", item.signCipher);
  token("ORGANIZATION", item.organization);
  s += DateToken("VRF_DATE", item.verificationDate, bias);
  if (item.fit) s += DateToken("VALID_DATE", item.validityDate, bias);
  token("CERT_NUMBER", item.certNumber);
  token("SIGN_PASS", gFormat("%d", item.signPass));
  token("SIGN_DEV", gFormat("%d", item.signDev));
  token("METHODIC_NAME", item.methodicName);
  token("STICKER_NUMBER", item.stickerNumber);
  token("PRODUCTION_YEAR", item.productionYear);
  token("METROLOGIST_LASTNAME", item.metrologist);
  for (const std::string& n : item.referenceStandards) token("MIETA_NUMBER", n);
  for (const ArshinInstrument& mi : item.instruments) {
    token("MI", mi.mi);
    if (!mi.typeNumber.empty()) token("MI_TYPENUM", mi.typeNumber);
    if (!mi.manufactureNumber.empty()) token("MI_MANUFACTURENUM", mi.manufactureNumber);
    if (!mi.inventoryNumber.empty()) token("MI_INVENTOTYNUM", mi.inventoryNumber);
  }
  token("TEMPERATURE", item.temperature);
  token("PRESSURE", item.pressure);
  token("HUMIDITY", item.humidity);
  token("TYPE", item.type);
  if (!item.fit) token("REASONS", item.unfitReasons);
  s += "\r\n";
  return s;
}

fs::path ArshinOutputPath(const fs::path& exportFolder, const std::string& prefix,
                          const SystemTime& day) {
  return exportFolder / gFormat("%s_%.2d%.2d%.2d.xml", prefix.c_str(), day.year, day.month, day.day);
}

ArshinExportOutcome ExportToArshin(IStorageReporter& reporter, bool primary,
                                   const std::string& prefix,
                                   const std::vector<ResultsRecord>& records,
                                   const ArshinParameters& parameters,
                                   const SystemTime& productionDate,
                                   const std::string& metrologist,
                                   const ArshinExportSetup& setup) {
  std::vector<ArshinItem> items;
  for (const ResultsRecord& r : records)
    items.push_back(BuildArshinItem(r, parameters, primary, productionDate, metrologist));
  return ExportArshinItems(reporter, prefix, std::move(items), setup);
}

ArshinExportOutcome ExportArshinItems(IStorageReporter& reporter, const std::string& prefix,
                                      std::vector<ArshinItem> items,
                                      const ArshinExportSetup& setup) {
  ArshinExportOutcome outcome;
  CreateDirectoryPath(setup.exportFolder);
  if (items.empty()) {
    reporter.Message(kArshinNoDataMessage, kCaptionInformation, mb::kInformation);
    return outcome;
  }
  const int bias = setup.biasMinutes.value_or(LocalTimeZoneBiasMinutes());
  const fs::path input = setup.exportFolder / "input.txt";
  for (const std::vector<ArshinItem>& group : GroupByVerificationDay(std::move(items))) {
    ++outcome.groups;
    std::string text;
    for (const ArshinItem& item : group) text += ArshinInputLine(item, bias);
    const fs::path output = ArshinOutputPath(setup.exportFolder, prefix, group.front().verificationDate);
    ArshinExportFailure failure{output, {}, {}};
    for (const ArshinItem& item : group) failure.serials.push_back(item.serialNumber);
    std::error_code ec;
    if (const int e = WriteInputFile(input, text); e != 0) {
      // No run on an input that is not this group's.
      failure.reason = SystemErrorText(e) + ": " + input.string();
      reporter.Message(failure.reason, kCaptionError, mb::kInformation);
      outcome.failed.push_back(std::move(failure));
      continue;
    }
    // The exporter writes beside the file under a name of its own, which
    // replaces the file only when the exporter succeeded.
    const fs::path part = output.parent_path() / ("." + output.stem().string() + ".part" +
                                                  std::to_string(::getpid()) + ".xml");
    fs::remove(part, ec);
    bool done = RunExporter(reporter, setup, input, part) && fs::is_regular_file(part, ec);
    if (done && ::rename(part.c_str(), output.c_str()) != 0) {
      failure.reason = SystemErrorText(errno) + ": " + output.string();
      done = false;
    }
    fs::remove(part, ec);
    if (done)
      outcome.written.push_back(output);
    else
      outcome.failed.push_back(std::move(failure));
    fs::remove(input, ec);
  }
  if (!outcome.written.empty())
    reporter.Message(kArshinDoneMessage, kCaptionInformation, mb::kInformation);
  return outcome;
}

}  // namespace zr3
