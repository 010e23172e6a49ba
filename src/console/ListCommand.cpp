#include "console/ListCommand.h"

#include <algorithm>

#include "app/Cp1251.h"
#include "app/Identity.h"
#include "app/StringFormat.h"
#include "console/ConsoleArgs.h"
#include "reports/Judgement.h"
#include "verification/AcceptanceSheet.h"

namespace zr3 {

namespace {

// Fields are zero-padded: 5 March 2024, 7:04:09 gives "05.03.2024 07:04:09".
std::string DateTimeText(const SystemTime& t) {
  return gFormat("%.2d.%.2d.%.4d %.2d:%.2d:%.2d", t.day, t.month, t.year, t.hour, t.minute,
                 t.second);
}

std::string ModeText(int mode) { return mode == 1 ? "техконтроль" : "поверка"; }

// Tabs and line breaks inside a field would break the tab-separated rows.
std::string TsvField(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

SystemTime DayStart(const SystemTime& d) { return SystemTime::Make(d.year, d.month, d.day); }
SystemTime DayEnd(const SystemTime& d) {
  return SystemTime::Make(d.year, d.month, d.day, 23, 59, 59);
}

}  // namespace

ListFilter ListFilterFromOptions(const std::string& serial, const std::string& from,
                                 const std::string& to, const std::string& limit, int mode) {
  ListFilter f;
  f.mode = mode;
  if (!serial.empty()) f.serial = ParseSheetSerial(serial);
  int y = 0, m = 0, d = 0;
  // Text that does not parse as a date leaves its end of the range open.
  if (ParseIsoDate(from, &y, &m, &d)) f.from = SystemTime::Make(y, m, d);
  // Holds midnight at the start of the last day; ListRecords stretches it to 23:59:59, so that day
  // is included.
  if (ParseIsoDate(to, &y, &m, &d)) f.to = SystemTime::Make(y, m, d);
  // std::stoul throws on text that is not a number, so the limit must be checked before this call.
  if (!limit.empty()) f.limit = static_cast<size_t>(std::stoul(limit));
  return f;
}

int RunListCommand(ResultsStore& db, const ListFilter& filter, bool tsv, std::ostream& out,
                   const std::function<void(const std::string&)>& say, IUserInterface* reporter) {
  std::vector<ResultsRecord> records;
  if (!ListRecords(db, filter, records, reporter)) return 1;
  if (records.empty()) {
    if (filter.serial && !filter.from && !filter.to) {
      say(NoRecordMessage(db, filter.mode, *filter.serial, reporter));
    } else {
      say("Не найдено ни одной записи!");
    }
    return 1;
  }
  std::vector<int32_t> indexes;
  for (const ResultsRecord& r : records) indexes.push_back(r.index);
  std::map<int32_t, std::string> stickers;
  db.ReadStickerNumbers(indexes, stickers, reporter);
  for (const std::string& line : ListLines(records, tsv, stickers)) out << line << '\n';
  out.flush();
  return 0;
}

bool ListRecords(ResultsStore& db, const ListFilter& f, std::vector<ResultsRecord>& out,
                 IUserInterface* reporter) {
  std::optional<SystemTime> from, to;
  if (f.from || f.to) {
    // One open end of the range reaches past every stored date.
    from = f.from ? DayStart(*f.from) : SystemTime::Make(1899, 12, 30);
    to = f.to ? DayEnd(*f.to) : SystemTime::Make(9999, 12, 31, 23, 59, 59);
  }
  if (!db.ReadResults(ResultsQuery::ArchiveSearch(f.mode, f.serial, from, to), out, reporter))
    return false;
  // Newest first; of equal print dates the one written last.
  std::stable_sort(out.begin(), out.end(), [](const ResultsRecord& a, const ResultsRecord& b) {
    return a.index > b.index;
  });
  std::stable_sort(out.begin(), out.end(), [](const ResultsRecord& a, const ResultsRecord& b) {
    return a.printDate.ToEpochSeconds() > b.printDate.ToEpochSeconds();
  });
  if (f.limit && out.size() > f.limit) out.resize(f.limit);
  return true;
}

std::string RecordVerdict(const ResultsRecord& record) { return JudgeRecords(record).Text(); }

std::vector<std::string> ListLines(const std::vector<ResultsRecord>& records, bool tsv,
                                   const std::map<int32_t, std::string>& stickers) {
  std::vector<std::vector<std::string>> rows{{"Индекс", "Серийный номер", "Дата поверки", "Режим",
                                              "Поверитель", "Заключение", "Номер наклейки"}};
  for (const ResultsRecord& r : records) {
    const auto sticker = stickers.find(r.index);
    rows.push_back({std::to_string(r.index), FormatSerialNumber(r.Serial()),
                    DateTimeText(r.printDate), ModeText(r.mode), r.verifier, RecordVerdict(r),
                    sticker == stickers.end() ? std::string() : sticker->second});
  }
  std::vector<std::string> lines;
  if (tsv) {
    for (const auto& row : rows) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) line += (i ? "\t" : "") + TsvField(row[i]);
      lines.push_back(line);
    }
    return lines;
  }
  std::vector<size_t> width(rows[0].size(), 0);
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i)
      width[i] = std::max(width[i], cp1251::CharCount(row[i]));
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) line += "  ";
      line += row[i];
      // The index is right-aligned, the last column not padded.
      if (i + 1 < row.size()) {
        const std::string pad(width[i] - cp1251::CharCount(row[i]), ' ');
        if (i == 0) {
          line.insert(line.size() - row[i].size(), pad);
        } else {
          line += pad;
        }
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string NoRecordMessage(ResultsStore& db, int mode, uint32_t serial, IUserInterface* reporter) {
  std::vector<ResultsRecord> other;
  db.ReadResults(ResultsQuery::ArchiveSearch(mode == 1 ? 0 : 1, serial), other, reporter);
  const unsigned number = serial;
  if (other.empty()) return gFormat("Для прибора №%u не найдены результаты поверки!", number);
  if (mode == 1)
    return gFormat("Для прибора №%u есть только записи поверки: запустите без --otk.", number);
  return gFormat("Для прибора №%u есть только записи техконтроля: добавьте --otk.", number);
}

bool ChooseProtocolRecord(ResultsStore& db, const ProtocolChoice& c, ResultsRecord& out,
                          std::string* why, IUserInterface* reporter) {
  std::vector<ResultsRecord> list;
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (c.index) {
    if (!db.ReadResults(ResultsQuery::ByIndex(*c.index), list, reporter))
      return fail("Не удалось прочитать файл результатов!");
    if (list.empty() || list.front().Serial() != c.serial) {
      return fail(
          gFormat("Для прибора №%u нет записи с индексом %d (индексы: команда list "
                  "--serial %u).",
                  static_cast<unsigned>(c.serial), *c.index, static_cast<unsigned>(c.serial)));
    }
    if (list.front().mode != c.mode) {
      return fail(gFormat("Запись %d прибора №%u - запись %s: %s.", *c.index,
                          static_cast<unsigned>(c.serial),
                          list.front().mode == 1 ? "техконтроля" : "поверки",
                          list.front().mode == 1 ? "добавьте --otk" : "запустите без --otk"));
    }
    out = list.front();
    return true;
  }
  ListFilter f;
  f.mode = c.mode;
  f.serial = c.serial;
  if (c.day) f.from = f.to = c.day;
  f.limit = 1;
  if (!ListRecords(db, f, list, reporter)) return fail("Не удалось прочитать файл результатов!");
  if (!list.empty()) {
    out = list.front();
    return true;
  }
  if (c.day) {
    std::vector<ResultsRecord> any;
    ListFilter all = f;
    all.from = all.to = std::nullopt;
    ListRecords(db, all, any, reporter);
    if (!any.empty()) {
      return fail(gFormat("Для прибора №%u не найдены результаты поверки за %.2d.%.2d.%.4d!",
                          static_cast<unsigned>(c.serial), c.day->day, c.day->month, c.day->year));
    }
  }
  return fail(NoRecordMessage(db, c.mode, c.serial, reporter));
}

}  // namespace zr3
