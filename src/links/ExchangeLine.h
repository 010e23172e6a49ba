#pragma once
// The exchange-monitor line for one transmitted or received block.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/SystemTime.h"
#include "links/Link.h"

namespace zr3 {

// Header for a block of `n` bytes on a link with these settings, e.g.
// "(0003) COM4 In " (the stand variant for USB carries the serial port
// number). False and an empty header for an unknown link kind.
bool gExchangeHeader(const LinkSettings& settings, bool stand, bool transmitted, size_t n,
                     std::string* header);

// "<prefix><header> ->: MM мин. :SS с. :mmm мс==>>  XX XX ... " for the bytes at
// local time `now`. `prefixHeader` is the device prefix directly followed by
// the header ("ПЛН5(0003) COM4 In ").
std::string gExchangeLine(const std::string& prefixHeader, const uint8_t* data, size_t n,
                          const SystemTime& now);

}  // namespace zr3
