// Framing and answer collection of the transmit channel, over an in-process
// serial device on the virtual clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>

#include "LinkTestSupport.h"
#include "links/CTransmitChanel.h"
#include "links/Checksums.h"

namespace zr3 {
namespace {

using test::Bytes;
using test::WithModbusCrc;

// A line that echoes what is written when asked to, then delivers scripted
// pieces, each after its delay (virtual time since the write).
struct Line {
  struct Piece {
    uint32_t delayMs;
    Bytes bytes;
  };
  bool echo = false;
  std::deque<Piece> script;  // answer to the next write
  // Holds the latest write only, since each one replaces the last; tests compare it with a whole
  // frame.
  Bytes written;
  // Bytes on their way, each with the absolute tick at which they are due. Only the front is
  // looked at, so pieces have to be queued in order of their due time.
  std::deque<std::pair<uint64_t, Bytes>> pending;
  // Follows the lifetime of the ScriptedSerial on this line, and lets the fixture's factory refuse
  // a second open.
  bool open = false;
};

class ScriptedSerial : public ISerialDevice {
 public:
  explicit ScriptedSerial(std::shared_ptr<Line> line) : line_(std::move(line)) {
    line_->open = true;
  }
  ~ScriptedSerial() override { line_->open = false; }
  int SetLine(int, int, int, int) override { return 0; }
  int Purge(unsigned) override { return 0; }
  int Escape(int) override { return 0; }
  int Write(const uint8_t* d, size_t n, size_t* w) override {
    line_->written.assign(d, d + n);
    const uint64_t now = Clock().TickMs();
    if (line_->echo) line_->pending.push_back({now, Bytes(d, d + n)});
    for (auto& p : line_->script) line_->pending.push_back({now + p.delayMs, p.bytes});
    line_->script.clear();
    *w = n;
    return 0;
  }
  int Read(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) override {
    *got = 0;
    const uint64_t until = Clock().TickMs() + waitMs;
    for (;;) {
      const uint64_t now = Clock().TickMs();
      if (!line_->pending.empty() && line_->pending.front().first <= now) {
        Bytes& b = line_->pending.front().second;
        const size_t n = std::min(room, b.size());
        std::memcpy(buf, b.data(), n);
        b.erase(b.begin(), b.begin() + static_cast<long>(n));
        if (b.empty()) line_->pending.pop_front();
        *got = n;
        return 0;
      }
      if (now >= until) return 0;
      uint64_t next = until;
      if (!line_->pending.empty()) next = std::min(next, line_->pending.front().first);
      Clock().SleepMs(static_cast<uint32_t>(next - now));
    }
  }

 private:
  std::shared_ptr<Line> line_;
};

class FramingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line_ = std::make_shared<Line>();
    auto line = line_;
    RegisterSerialDevice(kPath, [line]() -> std::unique_ptr<ISerialDevice> {
      if (line->open) return nullptr;
      return std::make_unique<ScriptedSerial>(line);
    });
    SetSerialPathResolver(
        [](int n) { return n == 42 ? std::string(kPath) : DefaultSerialPortPath(n); });
    auto& ch = dev_.m_TransmitChanel;
    ch.m_LinkKind = link::kSerial;
    ch.m_SerialPortNumber = 42;
    ch.m_BaudRate = 9600;
    ch.m_ByteSize = 8;
    ASSERT_TRUE(ch.Connect());
  }
  void TearDown() override {
    dev_.m_TransmitChanel.Disconnect();
    UnregisterSerialDevice(kPath);
    SetSerialPathResolver({});
  }
  // Sends `request` and reads with `size` room and a 1 s timeout.
  int Exchange(const Bytes& request, Bytes* answer, uint16_t size = kMaxFrame) {
    auto& ch = dev_.m_TransmitChanel;
    if (!ch.WriteData(request.data(), static_cast<uint16_t>(request.size()))) return -1;
    std::vector<uint8_t> dest(size + 1, 0xEE);
    uint16_t len = 0xFFFF;
    const int r = ch.ReadData(dest.data(), size, &len, 1000);
    answer->assign(dest.begin(), dest.begin() + len);
    EXPECT_EQ(dest[size], 0xEE) << "wrote past the destination";
    return r;
  }

  static constexpr const char* kPath = "inproc:framing";
  VirtualClock clock_;
  // Built from clock_, so it has to be declared after it. The device comes last and is therefore
  // destroyed first, while the virtual clock still exists.
  ScopedClock scoped_{clock_};
  std::shared_ptr<Line> line_;
  test::TestDevice dev_;
};

TEST_F(FramingTest, RtuAnswersByFunctionCode) {
  const Bytes read2 = WithModbusCrc({0x00, 0x03, 0x00, 0x10, 0x00, 0x02});
  const Bytes write = WithModbusCrc({0x00, 0x10, 0x00, 0x10, 0x00, 0x02, 0x04, 1, 2, 3, 4});
  const Bytes x48none = WithModbusCrc({0x00, 0x48, 0x00, 0x00, 0x00, 0x00});
  const Bytes x48three = WithModbusCrc({0x00, 0x48, 0x00, 0x00, 0x00, 0x03});
  const Bytes other = WithModbusCrc({0x00, 0x11});
  const Bytes ok9 = WithModbusCrc({0x00, 0x03, 0x04, 1, 2, 3, 4});
  const Bytes short7 = WithModbusCrc({0x00, 0x03, 0x02, 1, 2});
  const Bytes exc = WithModbusCrc({0x00, 0x83, 0x02});
  const Bytes ok8 = WithModbusCrc({0x00, 0x10, 0x00, 0x10, 0x00, 0x02});
  const Bytes long9 = WithModbusCrc({0x00, 0x10, 0x00, 0x10, 0x00, 0x02, 0});
  const Bytes x48eight = WithModbusCrc({0x00, 0x48, 0x12, 0x34, 0x56, 0x78});
  const Bytes x48fourteen = WithModbusCrc({0x00, 0x48, 0, 0, 0, 3, 1, 2, 3, 4, 5, 6});
  Bytes badCrc = ok9;
  badCrc.back() ^= 0x01;
  struct Case {
    const char* name;
    Bytes request;
    bool echo;
    std::vector<Line::Piece> pieces;
    int result;
    Bytes answer;
  } cases[] = {
      {"exact 2N+5", read2, false, {{5, ok9}}, rd::kFrame, ok9},
      {"wrong length waits to timeout", read2, false, {{5, short7}}, rd::kBad, {}},
      {"exception at once", read2, false, {{5, exc}}, rd::kFrame, exc},
      {"bad crc", read2, false, {{5, badCrc}}, rd::kBad, {}},
      {"no answer", read2, false, {}, rd::kTimeout, {}},
      {"echo then answer", read2, true, {{20, ok9}}, rd::kFrame, ok9},
      {"echo alone", read2, true, {}, rd::kBad, {}},
      {"answer in two reads",
       read2,
       false,
       {{5, Bytes(ok9.begin(), ok9.begin() + 4)}, {100, Bytes(ok9.begin() + 4, ok9.end())}},
       rd::kFrame,
       ok9},
      {"write answer 8", write, false, {{5, ok8}}, rd::kFrame, ok8},
      {"write answer 9", write, false, {{5, long9}}, rd::kBad, {}},
      {"0x48 count 0 takes 8", x48none, false, {{5, x48eight}}, rd::kFrame, x48eight},
      {"0x48 count 3 takes 14", x48three, false, {{5, x48fourteen}}, rd::kFrame, x48fourteen},
      {"0x48 count 3 refuses 8", x48three, false, {{5, x48eight}}, rd::kBad, {}},
      {"other function any length", other, false, {{5, ok9}}, rd::kFrame, ok9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    line_->echo = c.echo;
    line_->script.assign(c.pieces.begin(), c.pieces.end());
    line_->pending.clear();
    Bytes answer;
    EXPECT_EQ(Exchange(c.request, &answer), c.result);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(line_->written, c.request);
  }
}

TEST_F(FramingTest, X25Protocol) {
  dev_.m_TransmitChanel.m_Protocol = framing::kRtuX25;
  // The last two bytes only hold the place of the checksum. The channel fills them with the X-25
  // CRC of the bytes before them, low byte first, as the expected frame shows.
  Bytes req = {0x00, 0x11, 0, 0};
  Bytes framed = {0x00, 0x11};
  const uint16_t crc = Crc16X25(framed.data(), 2);
  framed.push_back(crc & 0xFF);
  framed.push_back(crc >> 8);
  Bytes ans = {0x00, 0x11, 0x01, 0x02};
  const uint16_t acrc = Crc16X25(ans.data(), ans.size());
  ans.push_back(acrc & 0xFF);
  ans.push_back(acrc >> 8);
  line_->script = {{5, ans}};
  Bytes got;
  EXPECT_EQ(Exchange(req, &got), rd::kFrame);
  EXPECT_EQ(line_->written, framed);
  EXPECT_EQ(got, ans);
  // A MODBUS checksum is no X-25 checksum.
  line_->script = {{5, WithModbusCrc({0x00, 0x11, 0x01, 0x02})}};
  EXPECT_EQ(Exchange(req, &got), rd::kBad);
}

// Leaves out the terminating zero, so the bytes are just what would travel on the line.
Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

TEST_F(FramingTest, AsciiProtocol) {
  dev_.m_TransmitChanel.m_Protocol = framing::kAscii;
  const Bytes req = {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0xAA, 0xBB};  // CRC place not sent
  struct Case {
    const char* name;
    Bytes line;
    int result;
    Bytes answer;
  } cases[] = {
      {"valid", Text("junk:1103026B007F\r\n"), rd::kFrame, {0x11, 0x03, 0x02, 0x6B, 0x00, 0x7F}},
      {"lower case", Text(":1103026b007f\r\n"), rd::kFrame, {0x11, 0x03, 0x02, 0x6B, 0x00, 0x7F}},
      {"bad lrc at once",
       Text(":1103026B0000\r\n"),
       rd::kBad,
       {0x11, 0x03, 0x02, 0x6B, 0x00, 0x00}},
      {"no line end", Text(":1103026B007F"), rd::kBad, {}},
      {"empty line", Text("::\r\n"), rd::kBad, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    line_->script = {{5, c.line}};
    line_->pending.clear();
    Bytes got;
    EXPECT_EQ(Exchange(req, &got), c.result);
    EXPECT_EQ(got, c.answer);
    EXPECT_EQ(line_->written, Text(":1103006B00037E\r\n"));
  }
}

// A frame runs from 7E to 7F. Those two values, 7D and everything below 20 are sent as 7D followed
// by the byte XOR 20, so 01 becomes 7D 21 and 7E becomes 7D 5E.
TEST_F(FramingTest, StuffedProtocol) {
  dev_.m_TransmitChanel.m_Protocol = framing::kStuffed;
  const Bytes req = WithModbusCrc({0x01, 0x7E, 0x7D, 0x7F, 0x20, 0x41});
  // The first six request bytes stuffed by hand, so the escape rule is checked against literal
  // values. 20 and 41 need no escape.
  Bytes expected = {0x7E, 0x7D, 0x21, 0x7D, 0x5E, 0x7D, 0x5D, 0x7D, 0x5F, 0x20, 0x41};
  // Index 6 onwards is the CRC, which is computed and may itself contain bytes that need escaping.
  for (size_t i = 6; i < req.size(); ++i) {
    const uint8_t b = req[i];
    if (b == 0x7E || b == 0x7F || b == 0x7D || b < 0x20) {
      expected.push_back(0x7D);
      expected.push_back(b ^ 0x20);
    } else {
      expected.push_back(b);
    }
  }
  expected.push_back(0x7F);
  const Bytes answer = WithModbusCrc({0x01, 0x7E, 0x05});
  Bytes wire = {0x00, 0x7E};  // noise before the frame
  for (uint8_t b : answer) {
    if (b == 0x7E || b == 0x7F || b == 0x7D || b < 0x20) {
      wire.push_back(0x7D);
      wire.push_back(b ^ 0x20);
    } else {
      wire.push_back(b);
    }
  }
  wire.push_back(0x7F);
  line_->script = {{5, wire}};
  Bytes got;
  EXPECT_EQ(Exchange(req, &got), rd::kFrame);
  EXPECT_EQ(line_->written, expected);
  EXPECT_EQ(got, answer);
  Bytes broken = wire;
  // The byte before the closing 7F carries the end of the CRC, so the frame still closes but its
  // checksum no longer matches.
  broken[broken.size() - 2] ^= 0x01;
  line_->script = {{5, broken}};
  EXPECT_EQ(Exchange(req, &got), rd::kBad);
}

TEST_F(FramingTest, RawAndTcpHeaderProtocols) {
  auto& ch = dev_.m_TransmitChanel;
  ch.m_Protocol = framing::kRaw;
  line_->script = {{5, Text("Ok\r\n")}, {300, Text("late")}};
  Bytes got;
  EXPECT_EQ(Exchange(Text("SetR\r\n"), &got), rd::kFrame);
  EXPECT_EQ(got, Text("Ok\r\n"));  // whatever the first read brought
  // The late piece is still queued and would otherwise be read as the start of the next answer.
  line_->pending.clear();

  ch.m_Protocol = framing::kTcpHeader;
  // The last two bytes are the CRC place and are not sent, which leaves a body of 6, the number in
  // the header's length field.
  const Bytes req = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0xAA, 0xBB};
  for (uint16_t n = 0; n < 2; ++n) {
    // The header announces 3 bytes that arrive 45 ms after it, so the channel has to go on
    // collecting. The caller gets the body without the header.
    line_->script = {{5, {0x12, 0x34, 0, 0, 0, 3}}, {50, {0x01, 0x03, 0x09}}};
    EXPECT_EQ(Exchange(req, &got), rd::kFrame);
    EXPECT_EQ(got, Bytes({0x01, 0x03, 0x09}));  // any transaction number is taken
    // The first two bytes are the transaction number, high byte first; it goes 0, then 1, and the
    // counter stands at 2 after both sends.
    EXPECT_EQ(line_->written, Bytes({0, static_cast<uint8_t>(n), 0, 0, 0, 6, 1, 3, 0, 0, 0, 1}));
  }
  EXPECT_EQ(ch.TransactionCounter(), 2);
  // Nine bytes are announced and one comes, so the read runs out of time with an incomplete frame.
  line_->script = {{5, {0, 0, 0, 0, 0, 9, 1}}};
  EXPECT_EQ(Exchange(req, &got), rd::kBad);
}

TEST_F(FramingTest, RefusalsBeforeAnythingIsSent) {
  auto& ch = dev_.m_TransmitChanel;
  const Bytes big(2149, 0x01);
  struct Case {
    int protocol;
    size_t n;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {framing::kRtu, 2149, "Ошибка выполнения CTransmitChanel::Send(1.1)!"},
      {framing::kRtu, 2148, nullptr},
      {framing::kRtu, 1, "Ошибка выполнения CTransmitChanel::Send(1.2)!"},
      {framing::kRtuX25, 2149, "Ошибка выполнения CTransmitChanel::Send(1.1)!"},
      {framing::kAscii, 1074, "Ошибка выполнения CTransmitChanel::Send(2.1)!"},
      {framing::kAscii, 1073, nullptr},
      {framing::kAscii, 1, "Ошибка выполнения CTransmitChanel::Send(2.2)!"},
      {framing::kStuffed, 1074, "Ошибка выполнения CTransmitChanel::Send(3.1)!"},
      {framing::kStuffed, 1073, nullptr},
      {framing::kStuffed, 0, "Ошибка выполнения CTransmitChanel::Send(3.2)!"},
      {framing::kTcpHeader, 1, "Ошибка выполнения CTransmitChanel::Send(4.2)!"},
      {framing::kTcpHeader, 2149, "Ошибка выполнения CTransmitChanel::Send(4.1)!"},
      // Header and body must fit the 2148-byte buffer as well.
      {framing::kTcpHeader, 2145, "Ошибка выполнения CTransmitChanel::Send(4.1)!"},
      {framing::kTcpHeader, 2144, nullptr},
      {framing::kRaw, 2148, nullptr},
      {framing::kRaw, 2149, "Ошибка выполнения CTransmitChanel::Send(5.1)!"},
      {9, 10, "Ошибка выполнения CTransmitChanel::PrepareBufferByProtocol(4.1)!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.protocol) + "/" + std::to_string(c.n));
    ch.m_Protocol = c.protocol;
    dev_.messages.clear();
    dev_.logs.clear();
    line_->written.clear();
    const bool ok = ch.WriteData(big.data(), static_cast<uint16_t>(c.n));
    if (!c.message) {
      EXPECT_TRUE(ok);
      EXPECT_FALSE(line_->written.empty());
      EXPECT_LE(ch.TransmitLength(), kMaxFrame);
      EXPECT_TRUE(dev_.messages.empty());
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(line_->written.empty());
    ASSERT_EQ(dev_.messages.size(), 1u);
    EXPECT_EQ(dev_.messages[0].text, c.message);
    EXPECT_EQ(dev_.messages[0].code,
              c.protocol == 9 ? LinkError::kChannelPrepare : LinkError::kChannelFraming);
    EXPECT_TRUE(dev_.Logged(c.message));
  }
}

TEST_F(FramingTest, OverflowAbortAndUnknownKinds) {
  auto& ch = dev_.m_TransmitChanel;
  ch.m_Protocol = framing::kRaw;
  line_->script = {{5, Bytes(20, 0x55)}};
  Bytes got;
  EXPECT_EQ(Exchange(Text("x"), &got, 10), rd::kFailure);
  EXPECT_EQ(dev_.MessageTexts().back(),
            "Возможно переполнение буфера в CTransmitChanel::ReadData!\r\n");

  line_->pending.clear();
  dev_.abort = true;
  uint8_t dest[16] = {};
  uint16_t len;
  EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 1000), rd::kAborted);
  dev_.abort = false;

  // An unknown protocol is found out once bytes are in.
  line_->script = {{5, Bytes(3, 1)}};
  ASSERT_TRUE(ch.WriteData(dest, 2));
  ch.m_Protocol = 7;
  EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 1000), rd::kFailure);
  EXPECT_EQ(dev_.MessageTexts().back(), "Ошибка выполнения CTransmitChanel::ReadData!\r\n");

  ch.m_Protocol = framing::kRaw;
  ch.m_LinkKind = 8;
  EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 1000), rd::kFailure);
  EXPECT_FALSE(ch.WriteData(dest, 2));
  EXPECT_EQ(dev_.MessageTexts().back(), "Ошибка выполнения CTransmitChanel::WriteData!");
  EXPECT_FALSE(ch.Connect());
  EXPECT_EQ(dev_.MessageTexts().back(), "Ошибка выполнения CTransmitChanel::Connect!");
  EXPECT_TRUE(ch.Disconnect());
  EXPECT_EQ(dev_.MessageTexts().back(), "Ошибка выполнения CTransmitChanel::Disconnect!");
  ch.m_LinkKind = link::kSerial;
}

// The modem, socket and mapped-file kinds open their own links; one that
// cannot be opened says why and sets detail 1.
TEST_F(FramingTest, ModemSocketAndMapFileKindsOpenTheirLinks) {
  SetSerialPathResolver([](int n) { return "/nonexistent/zr3-tty" + std::to_string(n); });
  struct Case {
    int kind;
    bool opens;
    const char* message;
  };
  for (const Case& c :
       {Case{link::kModem, false,
             "Последовательный порт не готов!Возможно, он занят другим приложением!"},
        Case{link::kSocket, false, "Установка соединения на сокете: В соединении отказано"},
        Case{link::kMapFile, true, ""}}) {
    test::TestDevice d;
    auto& ch = d.m_TransmitChanel;
    ch.m_LinkKind = c.kind;
    ch.m_Host = "127.0.0.1";
    ch.m_Port = 1;                                     // nothing listens there
    ch.m_MapFileNumber = -static_cast<int>(getpid());  // apart from other test processes
    int detail = -1;
    EXPECT_EQ(ch.Connect(&detail), c.opens) << c.kind;
    EXPECT_EQ(detail, c.opens ? 0 : 1) << c.kind;
    if (!c.opens) {
      ASSERT_FALSE(d.MessageTexts().empty()) << c.kind;
      EXPECT_EQ(d.MessageTexts().back(), c.message);
    }
    EXPECT_TRUE(ch.Disconnect());
    EXPECT_TRUE(ch.Disconnect());  // harmless when closed
  }
  SetSerialPathResolver({});
}

TEST_F(FramingTest, TimeoutsOnTheVirtualClock) {
  auto& ch = dev_.m_TransmitChanel;
  uint8_t dest[16] = {};
  uint16_t len;
  // Nothing was written, so no piece is pending and the read can only run out its 3000 ms. The
  // upper bound leaves under 100 ms for overshoot, and the test itself takes no such real time.
  const uint64_t before = clock_.TickMs();
  EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 3000), rd::kTimeout);
  EXPECT_GE(clock_.TickMs() - before, 3000u);
  EXPECT_LT(clock_.TickMs() - before, 3100u);
  // A zero timeout returns before any read.
  EXPECT_EQ(dev_.GetSerialPort()->ReadData(dest, sizeof dest, &len, 0), 1);
}

}  // namespace
}  // namespace zr3
