#pragma once
// The exchange-monitor line for one transmitted or received block, and the
// whole block hook that both device objects share.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/SystemTime.h"

namespace zr3 {

class CDevice;
class CTransmitChanel;

// Header for a block of `n` bytes on `ch`, e.g. "(0003) COM4 In " (the stand
// variant for USB carries the serial port number). False and an empty header
// for an unknown link kind.
bool gExchangeHeader(const CTransmitChanel& ch, bool stand, bool transmitted, size_t n,
                     std::string* header);

// "<prefix><header> ->: MM мин. :SS с. :mmm мс==>>  XX XX ... " for the bytes at
// local time `now`. `prefixHeader` is the device prefix directly followed by
// the header ("ПЛН5(0003) COM4 In ").
std::string gExchangeLine(const std::string& prefixHeader, const uint8_t* data, size_t n,
                          const SystemTime& now);

// Body of MyOnCharsTransmitted / MyOnCharsRecieved: lamp (status flag), header
// by link kind (unknown kind: error logged and shown), prefix "Прибор" or
// "ПЛН5", line logged through the device; received blocks then clear the
// progress text. Time from zr3::Clock(). Returns 0.
int gExchangeHook(CDevice& device, bool stand, bool transmitted, const uint8_t* data, size_t n);

}  // namespace zr3
