#pragma once
// What the HID backends share; not part of the layer's interface.
#include <cstdint>
#include <string>

namespace zr3::hid_detail {

// After a real-time wait that brought nothing, let virtual time move on too,
// so that timeouts measured on a virtual clock still end.
void IdleOnClock(uint32_t waitMs);
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace zr3::hid_detail
