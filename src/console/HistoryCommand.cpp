#include "console/HistoryCommand.h"

#include <algorithm>

#include "app/Cp1251.h"
#include "app/StringFormat.h"

namespace zr3 {


std::vector<std::string> HistoryLines(const std::vector<HistoryRow>& rows) {
  std::vector<std::vector<std::string>> cells{
      {"Изменено", "Кто", "Запись", "Поле", "Было", "Стало"}};
  for (const HistoryRow& r : rows) {
    cells.push_back({HistoryTimeText(r.changed), r.author, std::to_string(r.record),
                     HistoryFieldCaption(r.change.field),
                     HistoryValueText(r.change, r.change.oldValue),
                     HistoryValueText(r.change, r.change.newValue)});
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

int RunHistoryCommand(ResultsStore& db, uint32_t serial, std::ostream& out,
                      const std::function<void(const std::string&)>& say,
                      IUserInterface* reporter) {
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
