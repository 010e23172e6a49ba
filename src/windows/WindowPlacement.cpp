#include "windows/WindowPlacement.h"

#include "app/Settings.h"

namespace zr3 {

namespace {
void Put(std::vector<uint8_t>& b, int32_t v) {
  // Shifting the unsigned form keeps negatives exact: -1 is stored as FF FF FF FF.
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
int32_t Get(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}
}  // namespace

std::vector<uint8_t> WindowPlacement::Encode() const {
  std::vector<uint8_t> b;
  b.reserve(kSize);
  Put(b, static_cast<int32_t>(kSize));
  for (int32_t v : {flags, showCmd, minX, minY, maxX, maxY, left, top, right, bottom}) Put(b, v);
  return b;
}

bool WindowPlacement::Decode(const std::vector<uint8_t>& bytes, WindowPlacement* out) {
  uint8_t rec[kSize] = {};
  const size_t n = bytes.size() < kSize ? bytes.size() : kSize;
  if (n < kSize) return false;
  for (size_t i = 0; i < n; ++i) rec[i] = bytes[i];
  WindowPlacement p;
  int32_t* fields[] = {&p.flags, &p.showCmd, &p.minX, &p.minY,  &p.maxX,
                       &p.maxY,  &p.left,    &p.top,  &p.right, &p.bottom};
  for (size_t i = 0; i < 10; ++i) *fields[i] = Get(rec + 4 + 4 * i);
  if (p.right <= p.left || p.bottom <= p.top) return false;
  if (out) *out = p;
  return true;
}

PlacementKeeper::PlacementKeeper(CProfileStore& store, std::string name)
    : store_(store), name_(std::move(name)) {}

std::string PlacementKeeper::Section() const {
  if (name_.empty()) return settings::kSecScreenSettingsDialog;
  return std::string("Settings\\Screen\\") + name_;
}

bool PlacementKeeper::ReadAtFirstShow(WindowPlacement* out) {
  if (shown_) return false;
  // Set before reading, so that a missing or invalid record still lets later moves be stored.
  shown_ = true;
  std::vector<uint8_t> bytes;
  if (!store_.GetBinary(Section(), "Position", bytes)) return false;
  return WindowPlacement::Decode(bytes, out);
}

bool PlacementKeeper::Write(const WindowPlacement& p) {
  return store_.WriteBinary(Section(), "Position", p.Encode());
}

bool PlacementKeeper::OnMoved(const WindowPlacement& p) {
  if (!shown_) return false;
  return Write(p);
}

bool PlacementKeeper::OnResized(const WindowPlacement& p) {
  if (!shown_ || p.showCmd != WindowPlacement::kNormal) return false;
  return Write(p);
}

}  // namespace zr3
