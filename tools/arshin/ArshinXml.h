#pragma once
// The registry's verification import XML (namespace of 2020-06-19, schema
// revision 2022-12-21) made from the records of "input.txt". Every value is
// checked against what the schema accepts before anything is written: a
// value it would refuse is an error naming the line, the serial and the key,
// never a silently invalid file. One refused record never sinks the others:
// the valid ones are written and each refused one is named. A record with
// REASONS=[...] is a device found unfit: "inapplicable" with those reasons,
// no sticker and no marks.
#include <cstddef>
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

// A record may carry PROTOCOL_FILE=[path]: that PDF is embedded whole
// (base64), up to this size, so that its packet stays within the limit.
inline constexpr size_t kProtocolLimitBytes = 3500000;

// The portal takes uploads of up to about 5 MB.
inline constexpr size_t kPacketLimitBytes = 5000000;

struct ApplicationPackets {
  // UTF-8 XML documents, each a whole application valid on its own and no
  // larger than the limit (a single record larger than that still gets a
  // packet of its own). Empty when no record could be written.
  std::vector<std::string> packets;
  std::vector<RefusedValue> refused;  // one per record left out, in line order
  size_t written = 0;                 // records in the packets
};

ApplicationPackets BuildApplicationPackets(const std::vector<InputRecord>& records,
                                           size_t maxBytes = kPacketLimitBytes);

// Packet n (from 1) of an output path: the path itself, then
// "<stem>_2<ext>", "<stem>_3<ext>", ...
std::string PacketPath(const std::string& output, size_t n);

}  // namespace zr3::arshin
