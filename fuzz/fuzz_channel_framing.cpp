// The transmit channel's completeness rules on arbitrary answers, for every
// framing, over the serial link: the answer arrives in chunks the fuzzer cuts,
// optionally after the echo of the request.
#include <cstdlib>

#include "FuzzSupport.h"
#include "app/Clock.h"
#include "links/Checksums.h"

using namespace zr3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VirtualClock clock;
  static ScopedClock scoped(clock);
  fuzz::Input in(data, size);
  const int protocol = in.Byte() % 6;
  const uint8_t functions[] = {3, 4, 16, 0x48, 0x41};
  const uint8_t fc = functions[in.Byte() % 5];
  const uint8_t count = in.Byte() % 0x90;
  const bool echo = in.Byte() & 1;
  // Callers pass their own answer buffers; a smaller one must never be overrun.
  const uint16_t destSize = (in.Byte() & 1) ? static_cast<uint16_t>(kMaxFrame) : 300;

  fuzz::Script script;
  while (in.Left()) {
    const size_t len = in.Byte() % 80 + 1;
    script.chunks.push_back(in.Take(len));
  }
  fuzz::ScopedScriptedPort port("/fuzz/channel", &script);
  fuzz::QuietDevice dev;
  CTransmitChanel& ch = dev.m_TransmitChanel;
  ch.m_LinkKind = link::kSerial;
  ch.m_Protocol = protocol;
  ch.m_BaudRate = 115200;
  if (!ch.Connect()) std::abort();

  uint8_t request[10] = {0, fc, 0, 0x10, 0, count, 0, 0, 0, 0};
  const uint16_t crc = Crc16Modbus(request, 6);
  request[6] = static_cast<uint8_t>(crc);
  request[7] = static_cast<uint8_t>(crc >> 8);
  if (!ch.WriteData(request, 8)) std::abort();
  if (echo) {
    script.chunks.push_front(
        std::vector<uint8_t>(ch.TransmitBuffer(), ch.TransmitBuffer() + ch.TransmitLength()));
  }
  std::vector<uint8_t> dest(destSize);
  uint16_t length = 0;
  const int r = ch.ReadData(dest.data(), destSize, &length, 2000);
  if (r < rd::kFrame || r > rd::kFailure) std::abort();
  if (length > destSize) std::abort();
  ch.Disconnect();
  return 0;
}
