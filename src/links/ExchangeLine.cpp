/*
 * Builds exchange-monitor lines: the link settings give the header, to which the time and a hex
 * dump of the block are added.
 */
#include "links/ExchangeLine.h"

#include <cstdio>

namespace zr3 {

bool gExchangeHeader(const LinkSettings& settings, bool stand, bool transmitted, size_t n,
                     std::string* header) {
  return LinkExchangeHeader(settings, stand, transmitted, n, header);
}

std::string gExchangeLine(const std::string& prefixHeader, const uint8_t* data, size_t n,
                          const SystemTime& now) {
  std::string bytes;
  // Two digits and a space per byte: 0x3F becomes "3F ".
  bytes.reserve(n * 3);
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    bytes += kHex[data[i] >> 4];
    bytes += kHex[data[i] & 0x0F];
    bytes += ' ';
  }
  char head[96];
  // The precisions pad with zeros: 5 min, 7 s, 42 ms print as 05, 07, 042.
  std::snprintf(head, sizeof head, " ->: %.2d мин. :%.2d с. :%.3d мс==>>  ", now.minute, now.second,
                now.milliseconds);
  std::string line = prefixHeader;
  line += head;
  line += bytes;
  line += ' ';
  return line;
}

}  // namespace zr3
