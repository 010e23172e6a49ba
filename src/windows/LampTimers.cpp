/*
 * Turns a lamp timer's id into the lamp to switch and the timer to start next.
 */
#include "windows/LampTimers.h"

namespace zr3 {

std::optional<LampTimerAction> LampTimers::OnTimer(int timerId) {
  if (!IsLampTimer(timerId)) return std::nullopt;
  // Ids come in pairs from kFirstTimer: even offsets light a lamp, odd ones put it out. Offset 3
  // has base offset 2, index 1, so kDeviceTransmit goes out.
  const int base = timerId - ((timerId - kFirstTimer) % 2);
  static constexpr Lamp kLamps[] = {Lamp::kDeviceReceive, Lamp::kDeviceTransmit,
                                    Lamp::kStandReceive, Lamp::kStandTransmit};
  const Lamp lamp = kLamps[(base - kFirstTimer) / 2];
  if (timerId == base) return LampTimerAction{timerId, lamp, true, timerId + 1, kLitMs};
  return LampTimerAction{timerId, lamp, false, 0, 0};
}

int LampTimers::ControlId(Lamp lamp) {
  switch (lamp) {
    case Lamp::kDeviceReceive: return 1058;
    case Lamp::kDeviceTransmit: return 1055;
    case Lamp::kStandReceive: return 1052;
    case Lamp::kStandTransmit: return 1049;
  }
  return 0;
}

}  // namespace zr3
