#pragma once
// A window's placement as the stations store it: the 44-byte placement
// record (length, flags, show state, minimised and maximised positions,
// normal rectangle; little-endian 32-bit fields) under
// "Settings\Screen\<name>" / "Position", and when it is written.
#include <cstdint>
#include <string>
#include <vector>

#include "app/ProfileStore.h"

namespace zr3 {

struct WindowPlacement {
  enum ShowState : int32_t { kHidden = 0, kNormal = 1, kMinimized = 2, kMaximized = 3 };
  int32_t flags = 0;
  int32_t showCmd = kNormal;
  int32_t minX = -1, minY = -1;
  int32_t maxX = -1, maxY = -1;
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // normal rectangle

  bool operator==(const WindowPlacement&) const = default;

  static constexpr size_t kSize = 44;
  std::vector<uint8_t> Encode() const;
  // At most the first 44 bytes are taken; false for a record too short to
  // hold a normal rectangle, or one whose rectangle is empty.
  static bool Decode(const std::vector<uint8_t>& bytes, WindowPlacement* out);
};

// Where and when one window keeps its placement.
class PlacementKeeper {
 public:
  // `name` "MainDialog", "IoMonitor", ...; an empty name keeps it under
  // "SettingsDialog" as the stations always did.
  PlacementKeeper(CProfileStore& store, std::string name);

  std::string Section() const;
  // Read once, at the first show; nothing when no valid record is stored.
  bool ReadAtFirstShow(WindowPlacement* out);
  // Moves are written once the window has been shown.
  bool OnMoved(const WindowPlacement& p);
  // Resizes are written only when the window is in its normal state, so
  // that maximising does not overwrite the normal placement.
  bool OnResized(const WindowPlacement& p);
  bool Shown() const { return shown_; }

 private:
  bool Write(const WindowPlacement& p);
  CProfileStore& store_;
  std::string name_;
  bool shown_ = false;
};

}  // namespace zr3
