// The register protocol engine: portions, odd addresses, answer analysis,
// exception texts and re-sends, against a register-array peer and the
// simulated calculator.
#include <gtest/gtest.h>

#include <array>

#include "EngineHost.h"
#include "app/Clock.h"
#include "model/DeviceLayouts.h"
#include "sim/Calculator.h"

namespace zr3 {
namespace {

using test::Be16;
using test::EngineHost;
using test::Frame;
using test::RegisterPeer;

// Drives the protocol engine through a host that records requests, messages and log lines, and
// passes each request to a replaceable peer function. The peer is either a simulated calculator or
// an array of registers whose fault settings the tests change. Byte offsets given to the engine
// become register numbers on the wire, so the tests compare both the request frames and the bytes
// that arrive. Requests and messages pile up in the host, so a test that runs several operations
// clears them in between.
struct Portion {
  uint16_t first, count;
  bool operator==(const Portion&) const = default;
};

// Both the read (3) and the write (0x10) request carry the first register in bytes 2 and 3 and the
// register count in bytes 4 and 5, high byte first, so one decoder serves both.
std::vector<Portion> Portions(const std::vector<Frame>& requests, uint8_t fn) {
  std::vector<Portion> out;
  for (const auto& r : requests) {
    EXPECT_EQ(r[1], fn);
    out.push_back({Be16(&r[2]), Be16(&r[4])});
  }
  return out;
}

// Map byte b of a register array: low byte at even offsets.
uint8_t MapByte(const RegisterPeer& p, uint32_t b) {
  // Byte 5, for example, is the high byte of register 2.
  const uint16_t w = p.regs[b / 2];
  return static_cast<uint8_t>(b % 2 ? w >> 8 : w);
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factor is odd, so the 16-bit values do not repeat within 65536 registers, and a byte
    // taken from a wrong register is likely to show up in a comparison.
    for (size_t i = 0; i < peer.regs.size(); ++i) peer.regs[i] = static_cast<uint16_t>(i * 7919);
    // The handler refers to the fixture's peer, so a fault set on it later in a test takes effect
    // with the next request.
    host.peer = [this](const Frame& q, Frame& a) { return peer(q, a); };
  }
  CProtocolEngine& engine() { return host.engine; }
  RegisterPeer peer;
  EngineHost host;
};

TEST(EngineWithSimulator, VersionBlockIsOneRequestOf19Registers) {
  VirtualClock clock;
  ScopedClock scoped(clock);
  sim::CalculatorOptions opt;
  opt.serial = 12345678;
  sim::Calculator calc(opt, nullptr);
  EngineHost host;
  size_t answerLength = 0;
  host.peer = [&](const Frame& q, Frame& a) {
    const bool ok = calc.HandleFrame(q.data(), q.size(), a);
    answerLength = a.size();
    return ok;
  };
  std::array<uint8_t, 38> dest{};
  ASSERT_TRUE(host.engine.ReadRegisters(0, 38, dest.data(), 5, 2));
  ASSERT_EQ(host.requests.size(), 1u);
  const Frame& q = host.requests[0];
  // 38 bytes are 19 registers. The last two bytes are taken from the frame itself because the CRC
  // is checked separately on the next line.
  EXPECT_EQ(q, (Frame{0, 3, 0, 0, 0, 19, q[6], q[7]}));
  EXPECT_EQ(Crc16Modbus(q.data(), 6), GetCrcLowFirst(&q[6]));
  // Address, function and byte count take 3 bytes, the data 38 and the CRC 2, which makes 43.
  EXPECT_EQ(answerLength, 43u);
  // Registers travel high byte first, but the engine stores them low byte first, so fields of the
  // block are read as little-endian.
  EXPECT_EQ(GetLe16(&dest[0]), kZr3DeviceType);
  EXPECT_EQ(GetLe32(&dest[10]), 12345678u);
  EXPECT_TRUE(host.messages.empty());
}

TEST(EngineWithSimulator, WriteToReadOnlyRegisterReportsTheDeviceException) {
  VirtualClock clock;
  ScopedClock scoped(clock);
  sim::Calculator calc(sim::CalculatorOptions{}, nullptr);
  EngineHost host;
  host.peer = [&](const Frame& q, Frame& a) { return calc.HandleFrame(q.data(), q.size(), a); };
  std::array<uint8_t, 64> image{};
  EXPECT_FALSE(host.engine.WriteRegisters(image.data(), 0, 4, 5, 2));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Недопустимый адрес в запросе!");
  EXPECT_EQ(host.requests.size(), 1u);  // an exception is not repeated
}

struct PortionCase {
  const char* name;
  bool write;
  uint32_t start, n;
  std::vector<Portion> expected;
};

TEST_F(EngineTest, CutsRangesIntoPortions) {
  const std::vector<PortionCase> cases = {
      {"read 38 bytes", false, 0, 38, {{0, 19}}},
      {"read 300 registers", false, 0, 600, {{0, 125}, {125, 125}, {250, 50}}},
      {"read from an odd offset", false, 201, 250, {{100, 125}, {225, 1}}},
      {"read odd length", false, 10, 5, {{5, 3}}},
      {"write 250 registers", true, 0x100, 500, {{128, 123}, {251, 123}, {374, 4}}},
      {"write from an odd offset", true, 0xC7, 3, {{99, 2}}},
  };
  // The buffer serves as read target and as write image. A write takes its data at the start
  // offset within the image, not at the pointer, so the buffer must reach beyond start + n, here
  // at most 256 + 500 = 756.
  std::vector<uint8_t> buf(2000, 0x5A);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.requests.clear();
    // A read is cut at 125 registers and a write at 123. Reading 250 bytes from offset 201 touches
    // bytes 201 to 450, that is registers 100 to 225: 126 registers, hence a second portion of
    // one.
    const bool ok = c.write ? engine().WriteRegisters(buf.data(), c.start, c.n, 5, 2)
                            : engine().ReadRegisters(c.start, c.n, buf.data(), 5, 2);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Portions(host.requests, c.write ? 0x10 : 3), c.expected);
  }
}

TEST_F(EngineTest, OddStartReadCopiesOnlyTheAskedBytes) {
  std::array<uint8_t, 12> dest;
  dest.fill(0xEE);
  ASSERT_TRUE(engine().ReadRegisters(5, 4, dest.data(), 5, 2));
  // Bytes 5 to 8 lie in registers 2 to 4, which hold bytes 4 to 9. The outer bytes 4 and 9 are
  // fetched but must not reach dest.
  EXPECT_EQ(Portions(host.requests, 3), (std::vector<Portion>{{2, 3}}));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(dest[i], MapByte(peer, 5 + i)) << i;
  for (size_t i = 4; i < dest.size(); ++i) EXPECT_EQ(dest[i], 0xEE) << i;
}

TEST_F(EngineTest, MultiPortionReadDeliversEveryByteInOrder) {
  std::vector<uint8_t> dest(601, 0);
  // Bytes 1001 to 1601 lie in registers 500 to 800, so 301 registers go out as 125, 125 and 51.
  // The odd start shifts the data by one byte in all portions, which a mistake at a portion
  // boundary would reveal.
  ASSERT_TRUE(engine().ReadRegisters(1001, 601, dest.data(), 5, 2));
  for (uint32_t i = 0; i < dest.size(); ++i) ASSERT_EQ(dest[i], MapByte(peer, 1001 + i)) << i;
}

TEST_F(EngineTest, WriteSendsBigEndianWordsOfTheImage) {
  std::vector<uint8_t> image(0x400);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);

  // Odd start: the register holding byte start - 1 keeps the image's byte.
  ASSERT_TRUE(engine().WriteRegisters(image.data(), 0xC7, 3, 5, 2));
  EXPECT_EQ(host.requests.back()[6], 4);  // data byte count
  // Bytes 0xC7 to 0xC9 were asked for, but register 99 also holds byte 0xC6. A register can be
  // written only whole, so that neighbour is sent from the image, which must therefore hold a
  // valid value there.
  EXPECT_EQ(peer.regs[99], image[0xC6] | image[0xC7] << 8);
  EXPECT_EQ(peer.regs[100], image[0xC8] | image[0xC9] << 8);

  // Even start, odd length: the last word is padded with a zero byte.
  ASSERT_TRUE(engine().WriteRegisters(image.data(), 0x200, 3, 5, 2));
  EXPECT_EQ(host.requests.back()[6], 3);
  EXPECT_EQ(peer.regs[0x100], image[0x200] | image[0x201] << 8);
  EXPECT_EQ(peer.regs[0x101], image[0x202]);

  // A long write lands in full.
  ASSERT_TRUE(engine().WriteRegisters(image.data(), 0, 500, 5, 2));
  // The 250 registers go out as 123, 123 and 4, so the comparison also covers the joins between
  // portions.
  for (uint32_t r = 0; r < 250; ++r) ASSERT_EQ(peer.regs[r], image[2 * r] | image[2 * r + 1] << 8);
}

TEST_F(EngineTest, DeviceExceptionsShowTheirTextAndAreNotRepeated) {
  const std::vector<std::pair<int, std::string>> cases = {
      {1, "Недопустимая функция ModBus!"},
      {2, "Недопустимый адрес в запросе!"},
      {4, "Устройство не может выполнить операцию!"},
      {10, "При чтении запрошено больше регистров чем допустимо!"},
      {15, "Доступ запрещен!"},
      {16, "ошибка при обработке запроса!"},
      {17, "Устройство вернуло необрабатываемый код ошибки (код 17)!"},
      {127, "Устройство вернуло необрабатываемый код ошибки (код 127)!"},
      {128, "Список внешних устройств не сконфигурирован!"},
      {133, "Нет данных за указанную дату!"},
      {138, "Остановить процесс передачи!"},
      {140, "Устройство вернуло необрабатываемый код ошибки (код 140)!"},
      {255, "Устройство вернуло необрабатываемый код ошибки (код 255)!"},
  };
  std::array<uint8_t, 38> dest{};
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    host.requests.clear();
    host.messages.clear();
    // Codes without a text of their own, such as 17 and 140, get the general text with the number
    // filled in.
    peer.exceptionCode = code;
    EXPECT_FALSE(engine().ReadRegisters(0, 38, dest.data(), 5, 2));
    EXPECT_EQ(host.requests.size(), 1u);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, text);
    EXPECT_EQ(host.messages[0].caption, "Информация");
    EXPECT_EQ(host.messages[0].style, mb::kExclamation);
    EXPECT_TRUE(host.Logged(text));
  }
}

TEST_F(EngineTest, EveryExceptionCodeHasAText) {
  for (int code = 1; code < 256; ++code) EXPECT_FALSE(CProtocolEngine::ExceptionText(code).empty());
  // Code 0 is no exception and has an empty text.
  EXPECT_EQ(CProtocolEngine::ExceptionText(0), "");
  EXPECT_EQ(CProtocolEngine::ExceptionText(5),
            "Устройство уведомило о том, что запрос обработан, но выполнение займет длительное "
            "время!");
}

TEST_F(EngineTest, WrongByteCountIsSentAgainAtMostThreeTimes) {
  std::array<uint8_t, 38> dest{};
  // The first answer comes 2 bytes short, 41 instead of 43. The user sees a message although the
  // repeated request then succeeds.
  peer.shortAnswers = 1;
  ASSERT_TRUE(engine().ReadRegisters(0, 38, dest.data(), 5, 2));
  EXPECT_EQ(host.requests.size(), 2u);
  // A repeated read is the same frame byte for byte; a combined request, in contrast, gets a new
  // number with each attempt.
  EXPECT_EQ(host.requests[0], host.requests[1]);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            "Принято неверное количество байт данных (принято 41, ожидалось 43)!");
  for (uint32_t i = 0; i < 38; ++i) ASSERT_EQ(dest[i], MapByte(peer, i));

  // A device that keeps answering short gets three sends; the third answer
  // is taken as received.
  host.requests.clear();
  host.messages.clear();
  peer.shortAnswers = 100;
  EXPECT_TRUE(engine().ReadRegisters(0, 38, dest.data(), 5, 2));
  EXPECT_EQ(host.requests.size(), 3u);
  EXPECT_EQ(host.messages.size(), 3u);
}

TEST_F(EngineTest, ExpectedLengthFollowsTheLinkFraming) {
  // protocol, bytes the answer loses on that framing, accepted
  struct Case {
    int protocol;
    size_t trim;
    bool accepted;
  };
  const std::vector<Case> cases = {{0, 0, true}, {1, 1, true},  {4, 2, true},
                                   {2, 0, true}, {1, 0, false}, {4, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "protocol " << c.protocol << " trim " << c.trim);
    host.protocol = c.protocol;
    host.peer = [&](const Frame& q, Frame& a) {
      peer(q, a);
      a.resize(a.size() - c.trim);
      return true;
    };
    host.requests.clear();
    std::array<uint8_t, 38> dest{};
    engine().ReadRegisters(0, 38, dest.data(), 5, 2);
    EXPECT_EQ(host.requests.size(), c.accepted ? 1u : 3u);
  }
}

TEST_F(EngineTest, MalformedAnswersFailWithTheirText) {
  std::array<uint8_t, 64> image{};
  peer.wrongEcho = true;
  // Unlike a wrong byte count, a wrong echo or function code makes the operation fail.
  EXPECT_FALSE(engine().WriteRegisters(image.data(), 0, 8, 5, 2));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Неправильный формат ответа для функции 0x10!");

  host.messages.clear();
  peer.wrongEcho = false;
  peer.wrongFunction = true;
  EXPECT_FALSE(engine().ReadRegisters(0, 8, image.data(), 5, 2));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Неправильный код функции в ответе!");
}

TEST_F(EngineTest, LinkFailureEndsTheOperationWithoutAMessageOfItsOwn) {
  host.peer = nullptr;  // silence: SendQueryTo reports 0
  std::array<uint8_t, 38> dest;
  dest.fill(0xEE);
  EXPECT_FALSE(engine().ReadRegisters(0, 38, dest.data(), 5, 2));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(dest[0], 0xEE);
}

TEST_F(EngineTest, FailedPortionKeepsWhatEarlierPortionsWrote) {
  int sent = 0;
  host.peer = [&](const Frame& q, Frame& a) {
    // The second request gets exception 4; -1 turns the exception off for the others.
    peer.exceptionCode = ++sent == 2 ? 4 : -1;
    return peer(q, a);
  };
  std::vector<uint8_t> dest(600, 0xEE);
  EXPECT_FALSE(engine().ReadRegisters(0, 600, dest.data(), 5, 2));
  // The first portion is 125 registers, or 250 bytes. A caller that gets false may thus find its
  // buffer partly overwritten.
  for (uint32_t i = 0; i < 250; ++i) ASSERT_EQ(dest[i], MapByte(peer, i));
  for (uint32_t i = 250; i < 600; ++i) ASSERT_EQ(dest[i], 0xEE);
}

TEST_F(EngineTest, RegisterRangeBeyondTheRegisterSpaceIsRefused) {
  std::vector<uint8_t> dest(16);
  // 65536 registers hold 0x20000 bytes, and 0x1FFFC + 8 = 0x20004 goes past that. The range is
  // checked before anything is sent.
  EXPECT_FALSE(engine().ReadRegisters(0x1FFFC, 8, dest.data(), 5, 2));
  EXPECT_TRUE(host.requests.empty());
}

// --- Combined request (function 0x48) ------------------------------------

TEST_F(EngineTest, CombinedRequestCutsBothRangesAndNumbersEveryRequest) {
  engine().m_Variant = 1;
  std::vector<uint8_t> image(0x400);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 3);
  std::vector<uint8_t> dest(600, 0);
  ASSERT_TRUE(engine().CombinedRequest(image.data(), 0, 500, 0x1000, 600, dest.data(), 5, 2));
  ASSERT_EQ(host.requests.size(), 3u);
  const std::vector<std::array<uint16_t, 5>> expected = {{0x800, 146, 0, 142, 284},
                                                         {0x800 + 146, 146, 142, 108, 216},
                                                         {0x800 + 292, 8, 250, 0, 0}};
  for (size_t i = 0; i < 3; ++i) {
    const Frame& q = host.requests[i];
    EXPECT_EQ(q[1], 0x48);
    const std::array<uint16_t, 5> got = {Be16(&q[2]), Be16(&q[4]), Be16(&q[6]), Be16(&q[8]),
                                         Be16(&q[10])};
    EXPECT_EQ(got, expected[i]) << i;
    EXPECT_EQ(Be16(&q[12]), i);  // request number
  }
  for (uint32_t r = 0; r < 250; ++r) ASSERT_EQ(peer.regs[r], image[2 * r] | image[2 * r + 1] << 8);
  for (uint32_t i = 0; i < 600; ++i) ASSERT_EQ(dest[i], MapByte(peer, 0x1000 + i));

  // With nothing to read or write one request is still exchanged.
  host.requests.clear();
  ASSERT_TRUE(engine().CombinedRequest(nullptr, 0, 0, 0, 0, nullptr, 5, 2));
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(Be16(&host.requests[0][12]), 3);
}

TEST_F(EngineTest, CombinedAnswerWithAnOldNumberIsFollowedByListening) {
  peer.staleNumbers = 1;
  std::array<uint8_t, 38> dest{};
  ASSERT_TRUE(engine().CombinedRequest(nullptr, 0, 0, 0, 38, dest.data(), 5, 2));
  EXPECT_EQ(host.requests.size(), 1u);  // the second answer came without resending
  EXPECT_TRUE(host.Logged("Получен ответ с номером, не совпадающим с номером запроса\r\n"));
  // The request without write data is 16 bytes: address and function, five words, the request
  // number and the CRC.
  EXPECT_EQ(engine().m_RequestLength, 8 + 8);  // restored after listening
  for (uint32_t i = 0; i < 38; ++i) ASSERT_EQ(dest[i], MapByte(peer, i));
}

TEST_F(EngineTest, CombinedRequestCountsItsOwnAttempts) {
  host.peer = nullptr;
  std::array<uint8_t, 38> dest{};
  EXPECT_FALSE(engine().CombinedRequest(nullptr, 0, 0, 0, 38, dest.data(), 3, 2));
  ASSERT_EQ(host.requests.size(), 3u);
  // Each attempt takes a new number, so the third is 2 above the first.
  EXPECT_EQ(Be16(&host.requests[0][12]) + 2, Be16(&host.requests[2][12]));
  EXPECT_TRUE(host.Logged("Повтор 1"));
  EXPECT_TRUE(host.Logged("Повтор 3"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Прибор не отвечает на запросы. Выполнено 3 попыток!");
  EXPECT_EQ(host.messages[0].caption, "Ошибка");

  // An abort or link error (below 0) ends at once.
  host.messages.clear();
  host.requests.clear();
  // Silence reported as 0 uses up the attempts, while a negative result stops after the first
  // request.
  host.silenceResult = -1;
  EXPECT_FALSE(engine().CombinedRequest(nullptr, 0, 0, 0, 38, dest.data(), 3, 2));
  EXPECT_EQ(host.requests.size(), 1u);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(EngineTest, CombinedExceptionCodeIsInTheFirstNonZeroStatusByte) {
  for (const auto& [status, text] : std::vector<std::pair<std::array<uint8_t, 2>, std::string>>{
           {{0, 3}, "Недопустимые значения в поле данных запроса!"},
           {{9, 3}, "Устройство не готово!"}}) {
    host.messages.clear();
    // The copy of status is made explicitly because it is a structured binding, which a lambda
    // could not capture by name before C++20.
    host.peer = [&, status = status](const Frame& q, Frame& a) {
      // 0xC8 is function 0x48 with the top bit set, the Modbus mark of an exception. The request
      // number is echoed so that the answer belongs to this request. Status {0, 3} gives code 3,
      // and {9, 3} gives code 9.
      a = {0, 0xC8, status[0], status[1], q[12], q[13]};
      test::AppendCrc(a);
      return true;
    };
    std::array<uint8_t, 4> dest{};
    EXPECT_FALSE(engine().CombinedRequest(nullptr, 0, 0, 0, 4, dest.data(), 5, 2));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, text);
  }
}

}  // namespace
}  // namespace zr3
