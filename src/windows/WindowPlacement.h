#pragma once
// The 44-byte placement record the profile keeps for a window, laid out as
// the Windows stations write it (length, flags, show state, minimised and
// maximised positions, normal rectangle; 32-bit little-endian fields), so
// settings.ini files move between stations.
#include <QRect>
#include <cstdint>
#include <vector>

namespace zr3 {

struct WindowPlacement {
  static constexpr int kShowHidden = 0;
  static constexpr int kShowNormal = 1;
  int showCmd = kShowNormal;
  QRect normal;  // left, top, right + 1, bottom + 1 in the record

  std::vector<uint8_t> Encode() const;
  // False for a record shorter than 44 bytes; at most 44 bytes are read.
  static bool Decode(const std::vector<uint8_t>& bytes, WindowPlacement& out);
};

}  // namespace zr3
