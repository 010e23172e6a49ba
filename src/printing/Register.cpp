/*
 * Reads and rewrites the register of a month folder, one text row per device. An update loads all
 * rows, changes or adds one in memory and writes the whole file again, so the order of existing
 * rows is kept.
 */
#include "printing/Register.h"

#include <algorithm>
#include <cstdio>

#include "app/Cp1251.h"
#include "app/FileHelpers.h"

namespace zr3 {

namespace fs = std::filesystem;

std::vector<RegisterRow> ReadRegister(const fs::path& folder) {
  std::vector<RegisterRow> rows;
  std::string text, error;
  if (!FileExists(folder / kRegisterFileName) || !gReadTxtFile(folder / kRegisterFileName, text, error))
    return rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // A last line without a line end is still read; start then lies past the end of the text and
    // the loop finishes.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    std::vector<std::string> fields;
    size_t f = 0;
    for (;;) {
      const size_t tab = line.find('\t', f);
      fields.push_back(line.substr(f, tab == std::string::npos ? std::string::npos : tab - f));
      if (tab == std::string::npos) break;
      f = tab + 1;
    }
    // A row written here ends in a tab and splits into four fields, the last one empty. Shorter
    // rows are padded with empty fields so that the three indexes below are valid; fields after
    // the third are dropped.
    fields.resize(std::max<size_t>(fields.size(), 3));
    rows.push_back({fields[0], fields[1], fields[2]});
  }
  return rows;
}

bool UpdateRegister(const fs::path& folder, const std::string& device, const std::string& serial,
                    const std::string& date) {
  std::vector<RegisterRow> rows = ReadRegister(folder);
  const RegisterRow row{device, serial, date};
  bool replaced = false;
  // There is no early exit, so every row with this serial is replaced, including repeated ones.
  for (RegisterRow& r : rows)
    if (r.serial == serial) {
      r = row;
      replaced = true;
    }
  if (!replaced) rows.push_back(row);
  std::string text;
  for (const RegisterRow& r : rows) text += r.device + "\t" + r.serial + "\t" + r.date + "\t\r\n";
  // Written without a message on failure: the register is a by-product of
  // the run.
  const std::string bytes = cp1251::FromUtf8(text);
  // Binary mode keeps the "\r\n" already in the text from being translated again.
  FILE* f = std::fopen((folder / kRegisterFileName).c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, because buffered bytes may only reach the disk at that point.
  return std::fclose(f) == 0 && written;
}

}  // namespace zr3
