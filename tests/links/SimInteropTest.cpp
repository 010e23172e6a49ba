// The USB link against the calculator simulator served on a real socket.
#include <gtest/gtest.h>

#include <cstdlib>

#include "LinkTestSupport.h"
#include "links/CTransmitChanel.h"
#include "sim/Calculator.h"
#include "sim/HidSocketServer.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

TEST(SimInterop, ReadsRegistersFromTheSocketCalculator) {
  test::TempDir dir;
  sim::CalculatorOptions options;
  options.serial = 10000042;
  sim::Calculator calc(options, nullptr);
  sim::HidSocketServer server(calc, (dir / "calc0").string());
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  // The backend is handed to the link, as the station hands down the one
  // the composition root chose.
  const std::unique_ptr<IHidBackend> sockets = MakeSocketHidBackend(dir.path().string());

  test::TestDevice dev;
  auto& ch = dev.m_TransmitChanel;
  ch.m_HidBackend = sockets.get();
  ch.m_LinkKind = link::kUsbHid;
  ch.m_Protocol = framing::kRtu;
  ASSERT_EQ(ch.UsbDevice().FindDevices(kCalculatorVendorId, kCalculatorProductId,
                                       kCalculatorManufacturer, kCalculatorProduct),
            1);
  EXPECT_EQ(ch.UsbDevice().SlotSerial(0), calc.SerialText());
  ASSERT_TRUE(ch.Connect());
  // Whatever the register map says about address 0, the answer is a checked
  // frame: the registers or an exception.
  const test::Bytes req = test::WithModbusCrc({0x00, 0x03, 0x00, 0x00, 0x00, 0x13});
  ASSERT_TRUE(ch.WriteData(req.data(), static_cast<uint16_t>(req.size())));
  uint8_t dest[kMaxFrame];
  uint16_t len = 0;
  ASSERT_EQ(ch.ReadData(dest, sizeof dest, &len, 3000), rd::kFrame);
  EXPECT_EQ(dest[0], 0x00);
  EXPECT_TRUE(dest[1] == 0x03 ? len == 2 * 0x13 + 5 : dest[1] == 0x83);
  EXPECT_TRUE(ch.Disconnect());
  server.Stop();
}

}  // namespace
}  // namespace zr3
