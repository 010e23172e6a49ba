// HID report reassembly: input reports of any content (foreign report
// numbers, payload counts beyond the report, frames that never end) carried
// through the USB layer into the channel's RTU completeness rule.
#include <cstdlib>

#include "FuzzSupport.h"
#include "app/Clock.h"
#include "links/Checksums.h"

using namespace zr3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VirtualClock clock;
  static ScopedClock scoped(clock);
  fuzz::Input in(data, size);
  const uint8_t lengthChoice = in.Byte();
  // Mostly the calculator's 64 bytes; sometimes shorter or longer reports.
  const uint16_t reportLength =
      lengthChoice < 0xC0 ? 64 : static_cast<uint16_t>(2 + (lengthChoice - 0xC0) * 3);
  const uint16_t destSize = (in.Byte() & 1) ? static_cast<uint16_t>(kMaxFrame) : 130;

  fuzz::Script script;
  while (in.Left()) script.chunks.push_back(in.Take(reportLength));
  fuzz::ScriptedHidBackend backend(&script, reportLength);
  ScopedHidBackend scopedBackend(backend);

  fuzz::QuietDevice dev;
  CTransmitChanel& ch = dev.m_TransmitChanel;
  ch.m_LinkKind = link::kUsbHid;
  ch.m_Protocol = framing::kRtu;
  ch.UsbDevice().SetWaits(100, 100);
  if (ch.UsbDevice().FindDevices(kCalculatorVendorId, kCalculatorProductId, kCalculatorManufacturer,
                                 kCalculatorProduct) != 1)
    std::abort();
  if (!ch.Connect()) return 0;  // report lengths the layer refuses
  uint8_t request[8] = {0, 3, 0, 0x10, 0, 0x20, 0, 0};
  const uint16_t crc = Crc16Modbus(request, 6);
  request[6] = static_cast<uint8_t>(crc);
  request[7] = static_cast<uint8_t>(crc >> 8);
  if (!ch.WriteData(request, 8)) std::abort();
  std::vector<uint8_t> dest(destSize);
  uint16_t length = 0;
  const int r = ch.ReadData(dest.data(), destSize, &length, 3000);
  if (r < rd::kFrame || r > rd::kFailure) std::abort();
  if (r == rd::kFrame && length > destSize) std::abort();
  ch.Disconnect();
  return 0;
}
