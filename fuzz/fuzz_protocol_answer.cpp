// The protocol engine's answer analysis: reads, writes and combined requests
// of fuzzer-chosen ranges, each answered with fuzzer bytes (exceptions, wrong
// lengths, wrong echoes, stale request numbers, anything).
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "links/ProtocolEngine.h"

using namespace zr3;

namespace {

class AnsweringDevice : public fuzz::QuietDevice {
 public:
  explicit AnsweringDevice(fuzz::Input& in) : in_(in) { engine.SetOwner(this); }
  int SendQueryTo(int, int) override {
    if (!in_.Left()) return 0;  // silence from here on
    const size_t n = in_.Byte() % 200;
    std::vector<uint8_t> a = in_.Take(n);
    std::memset(engine.m_Answer, 0, sizeof engine.m_Answer);
    if (!a.empty()) std::memcpy(engine.m_Answer, a.data(), a.size());
    engine.m_AnswerLength = static_cast<uint16_t>(a.size());
    return 1;
  }
  int GetProtocol() override { return 0; }
  CProtocolEngine engine;

 private:
  fuzz::Input& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t op = in.Byte() % 3;
  const uint8_t variant = in.Byte() & 1;
  const uint32_t start = static_cast<uint32_t>(in.Byte()) << 4 | in.Byte() >> 4;
  const uint32_t n = 1 + (static_cast<uint32_t>(in.Byte()) << 2) % 600;
  const uint32_t start2 = static_cast<uint32_t>(in.Byte()) << 3;
  const uint32_t n2 = 1 + (static_cast<uint32_t>(in.Byte()) << 1);

  AnsweringDevice dev(in);
  dev.engine.m_Variant = variant;
  // The device map: room for every range above, red zones around what the
  // caller owns.
  std::vector<uint8_t> image(0x2000 + 0x800, 0x5A);
  std::vector<uint8_t> dest(n);
  std::vector<uint8_t> dest2(n2);
  switch (op) {
    case 0: dev.engine.ReadRegisters(start, n, dest.data(), 2, 1); break;
    case 1: dev.engine.WriteRegisters(image.data(), start, n, 2, 1); break;
    default:
      dev.engine.CombinedRequest(image.data(), start, n, start2, n2, dest2.data(), 2, 1);
      break;
  }
  if (dev.engine.m_AnswerLength > kMaxFrame) std::abort();
  return 0;
}
