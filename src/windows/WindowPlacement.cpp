#include "windows/WindowPlacement.h"

namespace zr3 {

namespace {
constexpr size_t kSize = 44;

void Put(std::vector<uint8_t>& b, size_t at, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t Get(const std::vector<uint8_t>& b, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return static_cast<int32_t>(u);
}
}  // namespace

std::vector<uint8_t> WindowPlacement::Encode() const {
  std::vector<uint8_t> b(kSize, 0);
  Put(b, 0, static_cast<int32_t>(kSize));
  Put(b, 8, showCmd);
  Put(b, 12, -1);  // no minimised position
  Put(b, 16, -1);
  Put(b, 20, -1);  // no maximised position
  Put(b, 24, -1);
  Put(b, 28, normal.left());
  Put(b, 32, normal.top());
  Put(b, 36, normal.left() + normal.width());
  Put(b, 40, normal.top() + normal.height());
  return b;
}

bool WindowPlacement::Decode(const std::vector<uint8_t>& bytes, WindowPlacement& out) {
  if (bytes.size() < kSize) return false;
  out.showCmd = Get(bytes, 8);
  const int l = Get(bytes, 28), t = Get(bytes, 32), r = Get(bytes, 36), b = Get(bytes, 40);
  if (r <= l || b <= t) return false;
  out.normal = QRect(l, t, r - l, b - t);
  return true;
}

}  // namespace zr3
