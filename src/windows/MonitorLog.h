#pragma once
// The text behind the exchange monitor: its lines with the 15000-line cap
// (when the control holds more than 15000 lines, the oldest is removed
// before the next one is added), the saved text and the save-as file name.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>

namespace zr3 {

class MonitorLog {
 public:
  // The control counts the empty line after the last line end as a line
  // too, so it never holds more than kMaxLineCount + 1 lines.
  static constexpr size_t kMaxLineCount = 15000;

  // Appends one log text (its line end is optional; a text with inner line
  // ends gives several lines). Returns how many of the oldest lines were
  // removed to make room.
  size_t Append(const std::string& text);
  void Clear() { lines_.clear(); }

  size_t Lines() const { return lines_.size(); }
  // Line count as the rich-edit control reports it.
  size_t ControlLineCount() const { return lines_.size() + 1; }
  const std::string& Line(size_t i) const { return lines_[i]; }
  // Every line followed by "\r\n".
  std::string Text() const;

  // "Сохранить содержимое как...": the file the chosen path names, with
  // every ".txt" removed from the name and ".txt" appended once. False
  // with "Ошибка выполнения!" when the path has no folder part.
  static bool SaveTarget(const std::string& chosen, std::filesystem::path* target,
                         std::string* message);

 private:
  std::deque<std::string> lines_;
};

}  // namespace zr3
