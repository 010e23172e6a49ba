/*
 * Pins the checksum functions to known answers and the exchange log's text to exact strings. The
 * checksum test works on plain byte arrays, while the line tests set a test device's channel
 * fields and never connect, so only formatting is exercised. gExchangeHeader builds the part with
 * length, link and direction, and gExchangeLine puts the time and the bytes after it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "LinkTestSupport.h"
#include "links/Checksums.h"

namespace zr3 {
namespace {

// A list of characters and not a string literal, so sizeof gives 9 with no terminating zero.
const uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Checksums, KnownAnswers) {
  EXPECT_EQ(Crc16Modbus(kCheck, sizeof kCheck), 0x4B37);
  EXPECT_EQ(Crc16X25(kCheck, sizeof kCheck), 0x906E);
  // The Modbus ASCII example request 11 03 00 6B 00 03 carries LRC 7E.
  const uint8_t req[] = {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03};
  // The bytes add up to 0x82, and the two's complement of that is 0x7E.
  EXPECT_EQ(Lrc8(req, sizeof req), 0x7E);
  EXPECT_EQ(Lrc8(req, 0), 0x00);
  // Read holding registers 01 03 00 00 00 0A goes out with CRC C5 CD (low first).
  const uint8_t rtu[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
  uint8_t out[2];
  PutCrcLowFirst(out, Crc16Modbus(rtu, sizeof rtu));
  EXPECT_EQ(out[0], 0xC5);
  EXPECT_EQ(out[1], 0xCD);
  EXPECT_EQ(GetCrcLowFirst(out), Crc16Modbus(rtu, sizeof rtu));
  // Continuing over two halves gives the CRC of the whole.
  EXPECT_EQ(Crc16ModbusUpdate(Crc16ModbusUpdate(0xFFFF, kCheck, 4), kCheck + 4, 5), 0x4B37);
}

TEST(ExchangeLine, StandReceivedBlockOnCom4ByteForByte) {
  test::TestDevice stand(true);
  stand.m_TransmitChanel.m_LinkKind = link::kSerial;
  stand.m_TransmitChanel.m_SerialPortNumber = 4;
  const uint8_t block[] = {0x01, 0x02, 0x0A};
  std::string header;
  ASSERT_TRUE(gExchangeHeader(stand.m_TransmitChanel, true, false, 3, &header));
  // Only the last three fields show in the line: 5, 7 and 9, padded to two, two and three digits.
  SystemTime t{2026, 1, 4, 15, 10, 5, 7, 9};
  EXPECT_EQ(gExchangeLine("ПЛН5" + header, block, 3, t),
            "ПЛН5(0003) COM4 In  ->: 05 мин. :07 с. :009 мс==>>  01 02 0A  ");
}

TEST(ExchangeLine, HeadersByKindAndDevice) {
  struct Case {
    int kind;
    bool stand, transmitted;
    const char* expected;
  } cases[] = {
      {link::kUsbHid, false, true, "(0064) USB Out"},
      {link::kUsbHid, false, false, "(0064) USB In "},
      {link::kUsbHid, true, true, "(0064) USB7 Out"},
      {link::kUsbHid, true, false, "(0064) USB7 In "},
      {link::kSerial, false, true, "(0064) COM7 Out"},
      {link::kModem, true, false, "(0064) COM7 In "},
      {link::kSocket, false, true, "(0064) TCP 10.0.0.2:00502 Out"},
      {link::kMapFile, false, false, "(0064) MAP3 In "},
  };
  for (const auto& c : cases) {
    test::TestDevice d(c.stand);
    auto& ch = d.m_TransmitChanel;
    ch.m_LinkKind = c.kind;
    ch.m_SerialPortNumber = 7;
    ch.m_Host = "10.0.0.2";
    ch.m_Port = 502;
    // The map file number is shown one higher, so 2 prints as MAP3.
    ch.m_MapFileNumber = 2;
    std::string h;
    ASSERT_TRUE(gExchangeHeader(ch, c.stand, c.transmitted, 64, &h));
    EXPECT_EQ(h, c.expected);
  }
  test::TestDevice d;
  // A zero stream flag turns the socket's label from TCP to UDP.
  d.m_TransmitChanel.m_StreamFlag = 0;
  d.m_TransmitChanel.m_LinkKind = link::kSocket;
  d.m_TransmitChanel.m_Host = "1.2.3.4";
  d.m_TransmitChanel.m_Port = 7;
  std::string h;
  ASSERT_TRUE(gExchangeHeader(d.m_TransmitChanel, false, false, 1, &h));
  EXPECT_EQ(h, "(0001) UDP 1.2.3.4:00007 In ");
}

}  // namespace
}  // namespace zr3
