#pragma once
// The exporter's reader of "input.txt": one verification per line, tokens
// KEY=[value] each at the start of the line or after a space; the value runs
// to the next "]". Text is UTF-8 here (the file is Windows-1251 on disk).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zr3::arshin {

struct MeasuringInstrument {
  std::string name;               // MI
  std::string typeNumber;         // MI_TYPENUM
  std::string manufactureNumber;  // MI_MANUFACTURENUM
  std::string inventoryNumber;    // MI_INVENTOTYNUM
};

struct InputRecord {
  int line = 0;  // 1-based line of the file
  // Single keys in the order met; a key given twice keeps its last value.
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> referenceStandards;   // MIETA_NUMBER, in order
  std::vector<MeasuringInstrument> instruments;  // MI with the sub-keys that follow it

  // The value of a single key, or nullptr when the line does not carry it.
  const std::string* Find(std::string_view key) const;
};

// Every token of one line, in order. A key is one or more of A-Z, 0-9 and
// "_"; a token without its closing "]" ends the line's tokens.
std::vector<std::pair<std::string, std::string>> ReadTokens(std::string_view line);

// Splits the text into lines ("\r\n" or "\n") and reads each line that holds
// a token as one record. MI_TYPENUM, MI_MANUFACTURENUM and MI_INVENTOTYNUM
// belong to the MI before them on the line.
std::vector<InputRecord> ReadInput(std::string_view text);

}  // namespace zr3::arshin
