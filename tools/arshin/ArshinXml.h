#pragma once
// The registry's verification import XML (namespace of 2020-06-19, schema
// revision 2022-12-21) made from the records of "input.txt". Every value is
// checked against what the schema accepts before anything is written: a
// value it would refuse is an error naming the line, the serial and the key,
// never a silently invalid file. A record with REASONS=[...] is a device
// found unfit: "inapplicable" with those reasons, no sticker and no marks.
#include <string>
#include <vector>

#include "arshin/ArshinInput.h"

namespace zr3::arshin {

inline constexpr const char* kNamespace =
    "urn://fgis-arshin.gost.ru/module-verifications/import/2020-06-19";

struct RefusedValue {
  int line = 0;
  std::string serial;  // SERIAL_NUMBER of the record (may be empty)
  std::string key;     // the input key whose value is refused
  std::string reason;  // Russian, for the operator

  // "строка 3, заводской номер 21-005678, поле STICKER_NUMBER: ..."
  std::string Text() const;
};

// UTF-8 XML of the whole application, or false with the first refused value.
bool BuildApplicationXml(const std::vector<InputRecord>& records, std::string& xml,
                         RefusedValue& refused);

}  // namespace zr3::arshin
