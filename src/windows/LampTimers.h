#pragma once
// The link lamps of the status line: for every block the core names its
// lamp (IUserInterface::OnLamp) and the window starts the lamp's timer n
// (1026 device receive, 1028 device transmit, 1030 stand receive, 1032
// stand transmit) with 1 ms; when timer n fires it is killed, its lamp lit
// and timer n+1 started with 50 ms; when n+1 fires it is killed and the
// lamp darkened.
#include <optional>

#include "app/UserInterface.h"

namespace zr3 {

struct LampTimerAction {
  int killTimer;
  Lamp lamp;
  bool lit;
  int startTimer;  // 0: none
  unsigned startMs;
};

class LampTimers {
 public:
  static constexpr int kFirstTimer = 1026;
  static constexpr int kLastTimer = 1033;
  static constexpr unsigned kLitMs = 50;
  static constexpr unsigned kBlinkMs = 1;

  // The timer a block on the lamp's link starts (with kBlinkMs).
  static int StartTimer(Lamp lamp) { return kFirstTimer + 2 * static_cast<int>(lamp); }

  static bool IsLampTimer(int timerId) { return timerId >= kFirstTimer && timerId <= kLastTimer; }
  // What a firing lamp timer does; nothing for other timer ids.
  static std::optional<LampTimerAction> OnTimer(int timerId);
  // Control id of a lamp: 1058/1055 device receive/transmit, 1052/1049 stand.
  static int ControlId(Lamp lamp);
};

}  // namespace zr3
