#include "console/HistoryCommand.h"

#include <algorithm>

#include "app/Cp1251.h"
#include "app/StringFormat.h"

namespace zr3 {

namespace {

std::string DateTimeText(const SystemTime& t) {
  return gFormat("%.2d.%.2d.%.4d %.2d:%.2d:%.2d", t.day, t.month, t.year, t.hour, t.minute,
                 t.second);
}

// The stored date texts as the rest of the console prints dates.
std::string ValueText(const FieldChange& c, const std::string& value) {
  SystemTime t;
  if (c.field == "DatePrint" && results::ParseDateText(value, t)) return DateTimeText(t);
  return value.empty() ? "-" : value;
}

}  // namespace

std::vector<std::string> HistoryLines(const std::vector<HistoryRow>& rows) {
  std::vector<std::vector<std::string>> cells{
      {"Изменено", "Кто", "Запись", "Поле", "Было", "Стало"}};
  for (const HistoryRow& r : rows) {
    cells.push_back({DateTimeText(r.changed), r.author, std::to_string(r.record),
                     HistoryFieldCaption(r.change.field), ValueText(r.change, r.change.oldValue),
                     ValueText(r.change, r.change.newValue)});
  }
  std::vector<size_t> width(cells[0].size(), 0);
  for (const auto& row : cells)
    for (size_t i = 0; i < row.size(); ++i)
      width[i] = std::max(width[i], cp1251::CharCount(row[i]));
  std::vector<std::string> lines;
  for (const auto& row : cells) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) line += "  ";
      line += row[i];
      if (i + 1 < row.size()) line += std::string(width[i] - cp1251::CharCount(row[i]), ' ');
    }
    lines.push_back(line);
  }
  return lines;
}

int RunHistoryCommand(ResultsDatabase& db, uint32_t serial, std::ostream& out,
                      const std::function<void(const std::string&)>& say,
                      IStorageReporter* reporter) {
  std::vector<HistoryRow> rows;
  if (!db.ReadHistory(serial, rows, reporter)) return 1;
  if (rows.empty()) {
    say(gFormat("Сохранённые записи прибора №%d не изменялись.", static_cast<int>(serial)));
    return 0;
  }
  for (const std::string& line : HistoryLines(rows)) out << line << '\n';
  out.flush();
  return 0;
}

}  // namespace zr3
