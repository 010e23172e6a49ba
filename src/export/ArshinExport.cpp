#include "export/ArshinExport.h"

#include <fcntl.h>
#include <sys/stat.h>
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

std::string Cleaned(std::string s) { return ArshinInputValue(std::move(s)); }

bool IsStickerNumber(const std::string& s) {
  if (s.size() != 11) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Packet n of a day's output: the path, then "<stem>_2.xml", ...
fs::path PacketPath(const fs::path& output, size_t n) {
  if (n <= 1) return output;
  fs::path p = output;
  p.replace_filename(output.stem().string() + "_" + std::to_string(n) +
                     output.extension().string());
  return p;
}

// The exporter names each refused record on a line of its own:
// "...: строка N, заводской номер S, поле KEY: reason".
std::map<int, std::string> RefusedLines(const std::string& errors) {
  std::map<int, std::string> out;
  size_t start = 0;
  while (start < errors.size()) {
    size_t end = errors.find('\n', start);
    if (end == std::string::npos) end = errors.size();
    const std::string line = errors.substr(start, end - start);
    start = end + 1;
    const size_t at = line.find(": строка ");
    if (at == std::string::npos) continue;
    size_t i = at + std::string(": строка ").size();
    int number = 0;
    bool digits = false;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
      number = number * 10 + (line[i++] - '0');
      digits = true;
      if (number > 1000000) break;
    }
    if (!digits) continue;
    const size_t field = line.find("поле ", i);
    std::string reason = line.substr(field == std::string::npos ? at + 2 : field);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
    out.emplace(number, reason);
  }
  return out;
}

// The exporter's other lines (not about one record), joined.
std::string GeneralErrors(const std::string& errors) {
  std::string out;
  size_t start = 0;
  while (start < errors.size()) {
    size_t end = errors.find('\n', start);
    if (end == std::string::npos) end = errors.size();
    std::string line = errors.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line.find(": строка ") != std::string::npos) continue;
    if (!out.empty()) out += "; ";
    out += line;
  }
  return out;
}

SystemTime Midnight(int year, int month, int day) { return SystemTime::Make(year, month, day); }

// Compares the calendar fields only, so the time of day plays no part in the grouping.
bool SameDay(const SystemTime& a, const SystemTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// The bias is UTC minus local time, so its sign is the reverse of the printed offset. With -180
// the magnitude is 180, which gives 3 hours and 0 minutes, and 5 March 2024 prints as
// 2024-03-05+03:00. The magnitude is taken first because dividing a negative bias would put a
// minus sign into both parts.
std::string DateToken(const char* key, const SystemTime& t, int bias) {
  const int magnitude = bias < 0 ? -bias : bias;
  return gFormat("%s=[%.2d-%.2d-%.2d%c%.2d:%.2d] ", key, t.year, t.month, t.day,
                 bias >= 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

// Replaced as a whole, Windows-1251. 0 or errno.
int WriteInputFile(const fs::path& path, const std::string& utf8) {
  return WriteFileAtomically(path, cp1251::FromUtf8(utf8));
}

// Exit codes of the exporter: every record written, some refused and the
// others written; anything else wrote nothing.
constexpr int kExporterAllWritten = 0;
constexpr int kExporterSomeRefused = 3;

struct GroupRun {
  bool wrote = false;                  // the day's file(s) were written by this run
  std::map<int, std::string> refused;  // line of input.txt -> reason
  std::string failure;                 // why nothing was written
};

// Every packet file of a (part) name and the exporter's own unfinished ones.
void RemovePackets(const fs::path& name) {
  std::error_code ec;
  for (size_t n = 1; n < 100000; ++n) {
    const fs::path p = PacketPath(name, n);
    const bool any = fs::exists(p, ec) || fs::exists(p.string() + ".part", ec);
    fs::remove(p, ec);
    fs::remove(p.string() + ".part", ec);
    if (!any) break;
  }
}

GroupRun RunExporter(IUserInterface& reporter, const ArshinExportSetup& setup,
                     const fs::path& input, const fs::path& output) {
  GroupRun run;
  if (setup.exporter.empty()) {
    run.failure = "программа выгрузки не найдена";
    return run;
  }
  // The exporter writes beside the day's file under a name of its own; its
  // packets replace the day's files only when it succeeded, so a failing or
  // hanging exporter never touches the earlier export of the day.
  const fs::path part = output.parent_path() / ("." + output.stem().string() + ".part" +
                                                std::to_string(::getpid()) + ".xml");
  RemovePackets(part);
  ChildOptions options;
  options.timeoutMs = setup.limitMs;
  options.captureErrors = true;
  const ChildOutcome r = RunChildProcess(setup.exporter, {input.string(), part.string()}, options);
  if (!r.errorText.empty()) {
    std::string text = r.errorText;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    reporter.OnLog(text + "\r\n");
  }
  run.refused = RefusedLines(r.errorText);
  if (r.timedOut || r.leftChildren)
    reporter.OnLog(("ARSHINFormatExporter: " + r.Problem(setup.limitMs)) + "\r\n");
  if (r.timedOut) {
    run.failure = r.Problem(setup.limitMs);
    run.refused.clear();
    RemovePackets(part);
    return run;
  }
  if (!r.started) {
    run.failure = "программа выгрузки не запускается: " + SystemErrorText(r.startError);
    return run;
  }
  // Nothing of it may be left running: what it left could still write.
  const bool claimed = r.finished && !r.leftChildren &&
                       (r.exitCode == kExporterAllWritten || r.exitCode == kExporterSomeRefused);
  std::error_code ec;
  run.wrote = claimed && fs::is_regular_file(part, ec);
  if (run.wrote) {
    size_t n = 1;
    for (; fs::is_regular_file(PacketPath(part, n), ec); ++n) {
      if (::rename(PacketPath(part, n).c_str(), PacketPath(output, n).c_str()) != 0) {
        run.wrote = false;
        run.failure = SystemErrorText(errno) + ": " + PacketPath(output, n).string();
        break;
      }
    }
    // Packets of an earlier, larger export of the day are no part of this one.
    if (run.failure.empty())
      for (; fs::exists(PacketPath(output, n), ec); ++n) fs::remove(PacketPath(output, n), ec);
  } else {
    const std::string general = GeneralErrors(r.errorText);
    run.failure = r.leftChildren     ? r.Problem(setup.limitMs)
                  : !general.empty() ? general
                  : claimed ? "программа выгрузки не записала файл"
                            : gFormat("программа выгрузки завершилась с кодом %d", r.exitCode);
  }
  RemovePackets(part);
  return run;
}

}  // namespace

ArshinItem BuildArshinItem(const ResultsRecord& record, const ArshinParameters& p, bool primary,
                           const SystemTime& productionDate, const std::string& metrologist,
                           const std::string& sticker) {
  ArshinItem item;
  item.recordIndex = record.index;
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
  item.stickerNumber = sticker.empty() ? kArshinNoStickerText : Cleaned(sticker);
  item.signPass = 1;
  item.signDev = 1;
  item.productionYear = gFormat("%d", productionDate.year);
  item.metrologist = Cleaned(metrologist);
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
    item.unfitReasons = Cleaned(ArshinUnfitReasons(verdict));
    item.signPass = 0;
    item.signDev = 0;
  }
  return item;
}

// Each round takes the last item and pulls out the others of its day, so no group is empty and the
// loop ends. Items 1 to 4 on days A, B, A, B give the groups (4, 2) and (3, 1).
std::vector<std::vector<ArshinItem>> GroupByVerificationDay(std::vector<ArshinItem> items) {
  std::vector<std::vector<ArshinItem>> groups;
  while (!items.empty()) {
    std::vector<ArshinItem> group;
    group.push_back(std::move(items.back()));
    items.pop_back();
    // Runs backwards so that an erase shifts only elements already looked at. The decrement inside
    // the condition lets the unsigned index reach 0 without wrapping.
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
  // tm_gmtoff counts seconds east of UTC, hence the minus sign: 10800 becomes -180. The offset is
  // the one in force at the moment of the call.
  return static_cast<int>(-local.tm_gmtoff / 60);
}

std::string ArshinInputLine(const ArshinItem& item, int bias) {
  std::string s;
  auto token = [&s](const char* key, const std::string& value) {
    s += key;
    s += "=[";
    // One record per line, one token per value, whatever a value held.
    s += ArshinInputValue(value);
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
  // A path is never cleaned (it would name another file): one that a token
  // cannot carry is not handed over.
  if (!item.protocolFile.empty() && IsArshinInputSafe(item.protocolFile.string()))
    token("PROTOCOL_FILE", item.protocolFile.string());
  s += "\r\n";
  return s;
}

fs::path ArshinOutputPath(const fs::path& exportFolder, const std::string& prefix,
                          const SystemTime& day) {
  return exportFolder /
         gFormat("%s_%.2d%.2d%.2d.xml", prefix.c_str(), day.year, day.month, day.day);
}

namespace {

std::string DecimalComma(float v) {
  std::string s = gFormat("%.3f", static_cast<double>(v));
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// "t1.2" -> "t1 (ввод 2)"; the first heat input is not named.
std::string QuantityName(const std::string& cell) {
  const size_t dot = cell.rfind('.');
  if (dot == std::string::npos) return cell;
  const std::string input = cell.substr(dot + 1);
  if (input == "1") return cell.substr(0, dot);
  return cell.substr(0, dot) + " (ввод " + input + ")";
}

}  // namespace

std::string ArshinUnfitReasons(const Verdict& verdict) {
  std::vector<std::string> entries;
  for (size_t table = 0; table < verdict.outOfRange.size(); ++table) {
    const int point = static_cast<int>(table % 2) + 1;
    for (const OutOfRangeEntry& e : verdict.outOfRange[table]) {
      const std::string unit = e.unit.empty() ? std::string() : " " + e.unit;
      entries.push_back(gFormat("%s, точка %d: %s%s при допуске %s–%s",
                                QuantityName(e.name).c_str(), point, DecimalComma(e.value).c_str(),
                                unit.c_str(), DecimalComma(e.lower).c_str(),
                                DecimalComma(e.upper).c_str()));
    }
  }
  if (entries.empty()) return verdict.failedText;
  // The fault bits follow the value names, three spaces apart.
  for (size_t at = verdict.failedText.find("   "); at != std::string::npos;) {
    const size_t next = verdict.failedText.find("   ", at + 3);
    entries.push_back(verdict.failedText.substr(
        at + 3, next == std::string::npos ? std::string::npos : next - at - 3));
    at = next;
  }
  std::string text;
  for (const std::string& e : entries) {
    const std::string piece = text.empty() ? e : "; " + e;
    if (cp1251::CharCount(text) + cp1251::CharCount(piece) > kArshinReasonsMaxChars) break;
    text += piece;
  }
  return text;
}

std::string ArshinInputValue(std::string s) {
  for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 2);
  std::erase(s, '[');
  std::erase(s, ']');
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

bool IsArshinInputSafe(std::string_view value) {
  return value.find_first_of("[]\r\n") == std::string_view::npos;
}

std::vector<std::string> ArshinExportOutcome::ErrorLines() const {
  std::vector<std::string> lines;
  for (const ArshinRefusal& r : refused)
    lines.push_back(r.reason.find("№" + r.serial) != std::string::npos
                        ? r.reason
                        : "№" + r.serial + ": " + r.reason);
  for (const std::string& n : notes) lines.push_back(n);
  return lines;
}

std::string ArshinSummaryText(const ArshinExportOutcome& o) {
  std::string text = o.written.empty() ? "Выгрузка в ФГИС «Аршин» не выполнена."
                                       : "Выгрузка в ФГИС «Аршин» выполнена не полностью.";
  if (!o.written.empty()) {
    text += "\r\n\r\nЗаписаны файлы:";
    for (const fs::path& f : o.written) text += "\r\n" + f.filename().string();
  }
  if (!o.exported.empty()) {
    text += "\r\n\r\nВыгружены приборы:";
    for (const std::string& s : o.exported) text += "\r\n№" + s;
  }
  if (!o.refused.empty() || !o.notes.empty()) {
    text += "\r\n\r\nНе выгружены:";
    for (const std::string& line : o.ErrorLines()) text += "\r\n" + line;
  }
  return text;
}

ArshinExportOutcome ExportToArshin(IUserInterface& reporter, bool primary,
                                   const std::string& prefix,
                                   const std::vector<ResultsRecord>& records,
                                   const ArshinParameters& parameters,
                                   const SystemTime& productionDate, const std::string& metrologist,
                                   const ArshinExportSetup& setup,
                                   const std::map<int32_t, std::string>& stickers) {
  std::vector<ArshinItem> items;
  for (const ResultsRecord& r : records) {
    const auto sticker = stickers.find(r.index);
    items.push_back(BuildArshinItem(r, parameters, primary, productionDate, metrologist,
                                    sticker == stickers.end() ? std::string() : sticker->second));
  }
  return ExportArshinItems(reporter, prefix, std::move(items), setup);
}

ArshinExportOutcome ExportArshinItems(IUserInterface& reporter, const std::string& prefix,
                                      std::vector<ArshinItem> items,
                                      const ArshinExportSetup& setup) {
  ArshinExportOutcome outcome;
  CreateDirectoryPath(setup.exportFolder);
  if (items.empty()) {
    reporter.Ask(Question{kArshinNoDataMessage, kCaptionInformation, mb::kInformation, {}});
    return outcome;
  }
  // This schema revision takes a fit device only with its sticker number.
  std::vector<ArshinItem> ready;
  for (ArshinItem& item : items) {
    if (item.fit && !IsStickerNumber(item.stickerNumber)) {
      outcome.refused.push_back(
          {item.serialNumber, gFormat(kArshinNoStickerMessage, item.serialNumber.c_str())});
      continue;
    }
    if (const auto pdf = setup.protocolFiles.find(item.recordIndex);
        pdf != setup.protocolFiles.end())
      item.protocolFile = pdf->second;
    ready.push_back(std::move(item));
  }
  const int bias = setup.biasMinutes.value_or(LocalTimeZoneBiasMinutes());
  const fs::path input = setup.exportFolder / "input.txt";
  for (const std::vector<ArshinItem>& group : GroupByVerificationDay(std::move(ready))) {
    ++outcome.groups;
    std::string text;
    for (const ArshinItem& item : group) text += ArshinInputLine(item, bias);
    const fs::path output =
        ArshinOutputPath(setup.exportFolder, prefix, group.front().verificationDate);
    std::error_code ec;
    if (const int e = WriteInputFile(input, text); e != 0) {
      // No run on an input that is not this group's.
      const std::string reason = SystemErrorText(e) + ": " + input.string();
      reporter.Ask(Question{reason, kCaptionError, mb::kInformation, {}});
      for (const ArshinItem& item : group) outcome.refused.push_back({item.serialNumber, reason});
      if (fs::exists(output, ec))
        outcome.notes.push_back(gFormat("файл %s прежней выгрузки оставлен без изменений",
                                        output.filename().string().c_str()));
      continue;
    }
    // The exporter writes beside the file and renames into place only what
    // it wrote whole; an earlier file of the day stays when it fails.
    const GroupRun run = RunExporter(reporter, setup, input, output);
    fs::remove(input, ec);
    for (size_t i = 0; i < group.size(); ++i) {
      const int line = static_cast<int>(i) + 1;
      if (const auto r = run.refused.find(line); r != run.refused.end()) {
        outcome.refused.push_back({group[i].serialNumber, r->second});
      } else if (run.wrote) {
        outcome.exported.push_back(group[i].serialNumber);
      } else {
        outcome.refused.push_back({group[i].serialNumber, run.failure});
      }
    }
    if (run.wrote) {
      for (size_t n = 1;; ++n) {
        const fs::path packet = PacketPath(output, n);
        if (!fs::exists(packet, ec)) break;
        outcome.written.push_back(packet);
      }
    } else if (fs::exists(output, ec)) {
      outcome.notes.push_back(gFormat("файл %s прежней выгрузки оставлен без изменений",
                                      output.filename().string().c_str()));
    }
  }
  if (outcome.refused.empty() && outcome.notes.empty() && !outcome.written.empty()) {
    reporter.Ask(Question{kArshinDoneMessage, kCaptionInformation, mb::kInformation, {}});
  } else {
    reporter.Ask(Question{ArshinSummaryText(outcome),
                          outcome.written.empty() ? kCaptionError : kCaptionInformation,
                          mb::kExclamation,
                          {}});
  }
  return outcome;
}

}  // namespace zr3
