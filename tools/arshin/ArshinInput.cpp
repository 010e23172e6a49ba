/*
 * Turns the text of the input file into records in two stages. ReadInput() cuts the text into
 * lines and ReadTokens() cuts a line into key and value pairs, which ReadInput() then sorts into
 * reference standards, instruments and single values. The order of tokens matters, because
 * instrument sub-keys attach to the instrument opened last. Nothing is validated here; malformed
 * pieces are passed over without an error.
 */
#include "arshin/ArshinInput.h"

namespace zr3::arshin {

namespace {

bool IsKeyChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

const std::string* InputRecord::Find(std::string_view key) const {
  // The pointer refers into values, so it is good until the record changes or goes away.
  for (const auto& [k, v] : values)
    if (k == key) return &v;
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> ReadTokens(std::string_view line) {
  std::vector<std::pair<std::string, std::string>> tokens;
  size_t pos = 0;
  while (pos < line.size()) {
    // A key starts the line or follows a space.
    if ((pos == 0 || line[pos - 1] == ' ') && IsKeyChar(line[pos])) {
      size_t end = pos;
      while (end < line.size() && IsKeyChar(line[end])) ++end;
      // Without "=[" directly behind it the word is skipped: in "AB C=[x]" AB is passed over and C
      // is read.
      if (end + 1 < line.size() && line[end] == '=' && line[end + 1] == '[') {
        const size_t close = line.find(']', end + 2);
        if (close == std::string_view::npos) break;
        tokens.emplace_back(std::string(line.substr(pos, end - pos)),
                            std::string(line.substr(end + 2, close - end - 2)));
        // Scanning resumes behind the "]", so in "A=[1]B=[2]" B follows no space and is not a
        // token.
        pos = close + 1;
        continue;
      }
      pos = end;
      continue;
    }
    ++pos;
  }
  return tokens;
}

std::vector<InputRecord> ReadInput(std::string_view text) {
  std::vector<InputRecord> records;
  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Counted before lines without tokens are skipped, so the number matches the line in the file.
    ++lineNumber;
    start = end + 1;
    auto tokens = ReadTokens(line);
    if (tokens.empty()) continue;
    InputRecord r;
    r.line = lineNumber;
    for (auto& [key, value] : tokens) {
      if (key == "MIETA_NUMBER") {
        r.referenceStandards.push_back(std::move(value));
      } else if (key == "MI") {
        r.instruments.push_back({std::move(value), {}, {}, {}});
      } else if (key == "MI_TYPENUM" || key == "MI_MANUFACTURENUM" || key == "MI_INVENTOTYNUM") {
        // A sub-key with no MI before it opens an instrument with an empty name.
        if (r.instruments.empty()) r.instruments.push_back({});
        MeasuringInstrument& mi = r.instruments.back();
        (key == "MI_TYPENUM"          ? mi.typeNumber
         : key == "MI_MANUFACTURENUM" ? mi.manufactureNumber
                                      : mi.inventoryNumber) = std::move(value);
      } else {
        bool replaced = false;
        for (auto& kv : r.values)
          if (kv.first == key) {
            // The first position is kept with the last value: "A=[1] B=[2] A=[3]" gives A=3, then
            // B=2.
            kv.second = value;
            replaced = true;
          }
        if (!replaced) r.values.emplace_back(key, std::move(value));
      }
    }
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace zr3::arshin
