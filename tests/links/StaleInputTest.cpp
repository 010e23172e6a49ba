// Input left over from an exchange that was abandoned (Stop) or timed out: it is
// dropped before the next request on every link kind and shown in the monitor,
// and an answer to another request that comes during a read is passed over, so
// that the next request gets its own answer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "LinkTestSupport.h"
#include "app/Clock.h"
#include "app/StringFormat.h"
#include "links/CTransmitChanel.h"
#include "links/Framing.h"
#include "links/SocketLink.h"
#include "sim/Calculator.h"
#include "sim/InProcessHid.h"
#include "sim/Scenarios.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

using test::Bytes;

const std::string kDropped = "Отброшены данные, оставшиеся от прерванного обмена";
const std::string kPassedOver = "Ответ не относится к запросу, ожидание продолжается";

std::string Hex(const Bytes& b) {
  std::string s;
  for (uint8_t v : b) s += gFormat("%.2X ", v);
  return s;
}

// The monitor line the channel writes for `bytes`.
std::string Line(const std::string& what, const Bytes& bytes) {
  return what + gFormat(" (%.4d байт): ", static_cast<int>(bytes.size())) + Hex(bytes);
}

size_t CountStarting(test::TestDevice& dev, const std::string& prefix) {
  std::lock_guard<std::mutex> lock(dev.mutex);
  size_t n = 0;
  for (const auto& l : dev.logs) n += l.rfind(prefix, 0) == 0;
  return n;
}

bool HasLine(test::TestDevice& dev, const std::string& line) {
  std::lock_guard<std::mutex> lock(dev.mutex);
  for (const auto& l : dev.logs)
    if (l == line) return true;
  return false;
}

// Register write of `count` words from `reg`, and its answer.
Bytes WriteRequest(uint16_t reg, uint16_t count) {
  Bytes b{0x00,
          0x10,
          static_cast<uint8_t>(reg >> 8),
          static_cast<uint8_t>(reg),
          static_cast<uint8_t>(count >> 8),
          static_cast<uint8_t>(count),
          static_cast<uint8_t>(2 * count)};
  for (uint16_t i = 0; i < 2 * count; ++i) b.push_back(static_cast<uint8_t>(0x11 * (i + 1)));
  return test::WithModbusCrc(b);
}
Bytes WriteAnswer(uint16_t reg, uint16_t count) {
  return test::WithModbusCrc({0x00, 0x10, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                              static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
}

bool Send(CTransmitChanel& ch, const Bytes& request) {
  return ch.WriteData(request.data(), static_cast<uint16_t>(request.size()));
}
int Receive(CTransmitChanel& ch, uint32_t timeoutMs, Bytes* answer) {
  uint8_t dest[kMaxFrame];
  uint16_t len = 0;
  const int r = ch.ReadData(dest, sizeof dest, &len, timeoutMs);
  answer->assign(dest, dest + len);
  return r;
}

// ---------------------------------------------------------------------------
// Which answers can belong to which request, by the register protocol.

TEST(AnswerMatching, OnlyWhatTheProtocolTellsForCertainIsRefused) {
  const Bytes write63 = WriteRequest(0x63, 2);
  const Bytes read0 = test::WithModbusCrc({0x00, 0x03, 0x00, 0x00, 0x00, 0x02});
  Bytes combined = {0x00, 0x48, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x00, 0x07};
  combined = test::WithModbusCrc(combined);
  struct Case {
    const char* name;
    Bytes request, answer;
    bool belongs;
  } cases[] = {
      {"write echoing its registers", write63, WriteAnswer(0x63, 2), true},
      {"write echoing other registers", write63, WriteAnswer(0x65, 2), false},
      {"write echoing another count", write63, WriteAnswer(0x63, 3), false},
      {"exception of the same function", write63, test::WithModbusCrc({0x00, 0x90, 0x02}), true},
      {"exception of another function", write63, test::WithModbusCrc({0x00, 0x83, 0x02}), false},
      {"read answer to a write", write63, test::WithModbusCrc({0x00, 0x03, 0x02, 0x12, 0x34}),
       false},
      {"read answer to a read", read0,
       test::WithModbusCrc({0x00, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04}), true},
      // A calculator may answer from an address of its own.
      {"answer of another address", read0,
       test::WithModbusCrc({0x01, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04}), true},
      // The request number of the combined request is the protocol engine's to judge.
      {"combined answer with another number", combined,
       test::WithModbusCrc({0x00, 0x48, 0, 0, 0x00, 0x05, 0x12, 0x34}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int protocol : {framing::kRtu, framing::kRtuX25}) {
      const IFraming* f = FindFraming(protocol);
      EXPECT_EQ(f->Belongs(c.answer.data(), static_cast<uint16_t>(c.answer.size()),
                           c.request.data(), static_cast<uint16_t>(c.request.size())),
                c.belongs);
    }
    // The TCP header framing: the request after its 6-byte header, answers without CRC.
    uint8_t tx[kMaxFrame] = {};
    uint16_t counter = 41;
    TxFrame frame{tx, 0, &counter};
    std::string error;
    const IFraming* tcp = FindFraming(framing::kTcpHeader);
    ASSERT_TRUE(
        tcp->Prepare(c.request.data(), static_cast<uint16_t>(c.request.size()), frame, &error));
    EXPECT_EQ(tcp->Belongs(c.answer.data(), static_cast<uint16_t>(c.answer.size() - 2), tx,
                           frame.length),
              c.belongs);
  }
  // The raw framing carries no register protocol: everything belongs.
  const Bytes other = WriteAnswer(0x65, 2);
  EXPECT_TRUE(FindFraming(framing::kRaw)->Belongs(other.data(), 8, write63.data(), 15));
}

// ---------------------------------------------------------------------------
// The calculator simulator on USB, answering every request 2.5 s late (after the
// 2 s the host waits), on the virtual clock.

class LateCalculator : public ::testing::Test {
 protected:
  static constexpr const char* kPath = "sim:late";
  // Registers of the request area (map offset 0xC6), which a host may write.
  static constexpr uint16_t kFirst = 0x63;
  static constexpr uint16_t kSecond = 0x65;

  static sim::CalculatorOptions Late() {
    sim::CalculatorOptions o;
    o.scenario = "late-answer";
    return o;
  }
  void SetUp() override {
    backend_.AddDevice(kPath, calc_);
    auto& ch = dev_.m_TransmitChanel;
    ch.m_HidBackend = &backend_;
    ch.m_LinkKind = link::kUsbHid;
    ch.m_Protocol = framing::kRtu;
    ASSERT_EQ(ch.UsbDevice().FindDevices(kCalculatorVendorId, kCalculatorProductId,
                                         kCalculatorManufacturer, kCalculatorProduct),
              1);
    ASSERT_TRUE(ch.Connect());
  }
  void TearDown() override { dev_.m_TransmitChanel.Disconnect(); }

  VirtualClock clock_;
  ScopedClock use_{clock_};
  sim::Calculator calc_{Late(), nullptr};
  sim::InProcessHidBackend backend_;
  test::TestDevice dev_;
};

TEST_F(LateCalculator, NextRequestGetsItsOwnAnswerAfterAnAbandonedWait) {
  struct Case {
    const char* name;
    bool byStop;        // else the wait timed out
    bool inBeforeNext;  // the late answer is in the link before the next request
  } cases[] = {
      {"timeout, late answer in before the next request", false, true},
      {"timeout, late answer during the next read", false, false},
      {"stop, late answer in before the next request", true, true},
      {"stop, late answer during the next read", true, false},
  };
  auto& ch = dev_.m_TransmitChanel;
  const Bytes stale = WriteAnswer(kFirst, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t droppedBefore = CountStarting(dev_, kDropped);
    const size_t passedBefore = CountStarting(dev_, kPassedOver);
    const uint64_t sent = clock_.TickMs();
    ASSERT_TRUE(Send(ch, WriteRequest(kFirst, 2)));
    Bytes answer;
    if (c.byStop) {
      dev_.abort = true;
      EXPECT_EQ(Receive(ch, 2000, &answer), rd::kAborted);
      dev_.abort = false;
    } else {
      EXPECT_EQ(Receive(ch, 2000, &answer), rd::kTimeout);
    }
    if (c.inBeforeNext)
      clock_.SleepMs(static_cast<uint32_t>(sent + sim::kLateAnswerMs + 1 - clock_.TickMs()));

    const size_t blocksBefore = dev_.received.size();
    ASSERT_TRUE(Send(ch, WriteRequest(kSecond, 2)));
    if (c.inBeforeNext) {
      // Dropped, shown as such, and not passed on as received.
      EXPECT_EQ(dev_.received.size(), blocksBefore);
      EXPECT_TRUE(HasLine(dev_, Line(kDropped, stale)));
      EXPECT_EQ(CountStarting(dev_, kDropped), droppedBefore + 1);
    }
    ASSERT_EQ(Receive(ch, 3000, &answer), rd::kFrame);
    EXPECT_EQ(answer, WriteAnswer(kSecond, 2));
    if (!c.inBeforeNext) {
      EXPECT_TRUE(HasLine(dev_, Line(kPassedOver, stale)));
      EXPECT_EQ(CountStarting(dev_, kPassedOver), passedBefore + 1);
    }
    // Every answer is used up: nothing is left for the request after.
    EXPECT_EQ(backend_.Port(kPath)->NextDueTick(), sim::CalculatorHid::kNever);
    EXPECT_TRUE(dev_.messages.empty());
  }
}

TEST_F(LateCalculator, NothingIsDroppedWhenTheLinkIsQuiet) {
  auto& ch = dev_.m_TransmitChanel;
  for (uint16_t reg : {kFirst, kSecond}) {
    ASSERT_TRUE(Send(ch, WriteRequest(reg, 2)));
    Bytes answer;
    ASSERT_EQ(Receive(ch, 3000, &answer), rd::kFrame);
    EXPECT_EQ(answer, WriteAnswer(reg, 2));
  }
  EXPECT_EQ(CountStarting(dev_, kDropped), 0u);
  EXPECT_EQ(CountStarting(dev_, kPassedOver), 0u);
}

// ---------------------------------------------------------------------------
// A serial port over a real pseudo-terminal, register protocol on it.

class SerialStale : public ::testing::Test {
 protected:
  static constexpr int kPortNo = 12;
  void SetUp() override {
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    const std::string path = name;
    SetSerialPathResolver([path](int n) {
      return n == kPortNo ? path : std::string("/nonexistent/zr3-tty") + std::to_string(n);
    });
    auto& ch = dev_.m_TransmitChanel;
    ch.m_LinkKind = link::kSerial;
    ch.m_SerialPortNumber = kPortNo;
    ch.m_BaudRate = 115200;
    ch.m_ByteSize = 8;
    ch.m_Protocol = framing::kRtu;
    ASSERT_TRUE(ch.Connect());
  }
  void TearDown() override {
    dev_.m_TransmitChanel.Disconnect();
    close(master_);
    close(slave_);
    SetSerialPathResolver({});
  }
  void Put(const Bytes& b) {
    ASSERT_EQ(write(master_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }
  // Waits until the port has input to read.
  void UntilReadable() {
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
  }

  int master_ = -1, slave_ = -1;
  test::TestDevice dev_;
};

TEST_F(SerialStale, LeftoverIsDroppedAndAnswersToOtherRequestsPassedOver) {
  const Bytes request = WriteRequest(0x63, 2);
  const Bytes own = WriteAnswer(0x63, 2), other = WriteAnswer(0x65, 2);
  struct Case {
    const char* name;
    Bytes before;               // in the line before the request
    std::vector<Bytes> during;  // sent one by one while the answer is read
    Bytes expected;             // what the read ends with (at the timeout when not its own)
    const char* line;           // the monitor line about the other bytes
    const Bytes* about;
  } cases[] = {
      {"leftover, then its own answer", other, {own}, own, kDropped.c_str(), &other},
      {"a half answer left over, then its own",
       Bytes(other.begin(), other.begin() + 5),
       {own},
       own,
       kDropped.c_str(),
       nullptr},
      {"another request's answer, then its own",
       {},
       {other, own},
       own,
       kPassedOver.c_str(),
       &other},
      // Nothing better came: the engine judges that answer, as it always did.
      {"another request's answer only", {}, {other}, other, kPassedOver.c_str(), &other},
  };
  auto& ch = dev_.m_TransmitChanel;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = CountStarting(dev_, c.line);
    if (!c.before.empty()) {
      Put(c.before);
      UntilReadable();
    }
    ASSERT_TRUE(Send(ch, request));
    std::thread peer([&] {
      for (const Bytes& b : c.during) {
        Put(b);
        // Apart by more than the port's gap, as answers to different requests are.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    Bytes answer;
    const int r = Receive(ch, c.expected == own ? 3000 : 600, &answer);
    peer.join();
    EXPECT_EQ(r, rd::kFrame);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(CountStarting(dev_, c.line), before + 1);
    if (c.about) {
      EXPECT_TRUE(HasLine(dev_, Line(c.line, *c.about)));
    }
  }
  EXPECT_TRUE(dev_.messages.empty());
}

// ---------------------------------------------------------------------------
// A TCP socket: the peer's leftover is in the socket before the request.

TEST(SocketStale, LeftoverInTheSocketIsDroppedBeforeTheRequest) {
  const Bytes request = WriteRequest(0x63, 2);
  const Bytes own = WriteAnswer(0x63, 2), other = WriteAnswer(0x65, 2);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

  test::TestDevice dev;
  auto& ch = dev.m_TransmitChanel;
  ch.m_LinkKind = link::kSocket;
  ch.m_StreamFlag = 1;
  ch.m_Protocol = framing::kRtu;
  ch.m_Host = "127.0.0.1";
  ch.m_Port = ntohs(a.sin_port);
  ASSERT_TRUE(ch.Connect());
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(send(peer, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
  pollfd p{dynamic_cast<SocketLink*>(ch.Link())->Descriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);

  ASSERT_TRUE(Send(ch, request));
  EXPECT_TRUE(HasLine(dev, Line(kDropped, other)));
  EXPECT_TRUE(dev.received.empty());
  uint8_t got[64];
  size_t have = 0;
  while (have < request.size()) {
    const ssize_t n = recv(peer, got + have, sizeof got - have, 0);
    ASSERT_GT(n, 0);
    have += static_cast<size_t>(n);
  }
  EXPECT_EQ(Bytes(got, got + have), request);
  ASSERT_EQ(send(peer, own.data(), own.size(), 0), static_cast<ssize_t>(own.size()));
  Bytes answer;
  ASSERT_EQ(Receive(ch, 3000, &answer), rd::kFrame);
  EXPECT_EQ(answer, own);
  ch.Disconnect();
  close(peer);
  close(listener);
}

// ---------------------------------------------------------------------------
// The mapped file: a block for us that nobody read before our request.

TEST(MapFileStale, UnreadBlockIsDroppedBeforeTheRequest) {
  const int number = static_cast<int>(getpid()) * 8 + 5;
  test::TestDevice host, device(true);
  for (auto* d : {&host, &device}) {
    auto& ch = d->m_TransmitChanel;
    ch.m_LinkKind = link::kMapFile;
    ch.m_MapFileNumber = number;
    ch.m_Protocol = framing::kRaw;
    ASSERT_TRUE(ch.Connect());
  }
  host.m_TransmitChanel.m_Protocol = framing::kRtu;
  const Bytes request = WriteRequest(0x63, 2);
  const Bytes own = WriteAnswer(0x63, 2), other = WriteAnswer(0x65, 2);
  ASSERT_TRUE(Send(device.m_TransmitChanel, other));  // the late answer of an earlier request
  ASSERT_TRUE(Send(host.m_TransmitChanel, request));
  EXPECT_TRUE(HasLine(host, Line(kDropped, other)));
  EXPECT_TRUE(host.received.empty());
  Bytes got;
  ASSERT_EQ(Receive(device.m_TransmitChanel, 1000, &got), rd::kFrame);
  EXPECT_EQ(got, request);
  ASSERT_TRUE(Send(device.m_TransmitChanel, own));
  ASSERT_EQ(Receive(host.m_TransmitChanel, 1000, &got), rd::kFrame);
  EXPECT_EQ(got, own);
  host.m_TransmitChanel.Disconnect();
  device.m_TransmitChanel.Disconnect();
}

}  // namespace
}  // namespace zr3
