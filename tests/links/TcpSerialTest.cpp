// Serial ports reached over the network: "Settings\Ports" COM<n>=tcp:HOST:PORT
// opens a raw TCP connection to a serial-device server; the port class keeps
// its timing, retries and messages. Real loopback sockets, real clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "LinkTestSupport.h"
#include "links/CTransmitChanel.h"
#include "links/TcpSerialBackend.h"

namespace zr3 {
namespace {

TEST(TcpSerialPath, Parsing) {
  struct Case {
    const char* path;
    bool ok;
    const char* host;
    uint16_t port;
  };
  for (const Case& c :
       {Case{"tcp:127.0.0.1:4001", true, "127.0.0.1", 4001},
        Case{"tcp:localhost:1", true, "localhost", 1}, Case{"tcp:[::1]:65535", true, "::1", 65535},
        Case{"tcp:127.0.0.1:0", false, "", 0}, Case{"tcp:127.0.0.1:65536", false, "", 0},
        Case{"tcp:127.0.0.1", false, "", 0}, Case{"tcp::4001", false, "", 0},
        Case{"tcp:127.0.0.1:40a1", false, "", 0}, Case{"/dev/ttyS0", false, "", 0},
        Case{"TCP:127.0.0.1:4001", false, "", 0}}) {
    std::string host;
    uint16_t port = 0;
    EXPECT_EQ(ParseTcpSerialPath(c.path, &host, &port), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

// A serial-device server on loopback: one connection, the test drives its side.
class DeviceServer : public ::testing::Test {
 protected:
  void SetUp() override {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listen_, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    const std::string path = "tcp:127.0.0.1:" + std::to_string(port_);
    SetSerialPortsLookup(
        [path](const std::string& key) { return key == "COM5" ? path : std::string(); });
    auto& ch = dev_.m_TransmitChanel;
    ch.m_LinkKind = link::kSerial;
    ch.m_SerialPortNumber = 5;
    ch.m_BaudRate = 2400;
    ch.m_ByteSize = 8;
    ch.m_Protocol = framing::kRaw;
    ch.m_RawGapEnable = 1;
    ch.m_RawGap = 100;
  }
  void TearDown() override {
    dev_.m_TransmitChanel.Disconnect();
    if (peer_ >= 0) close(peer_);
    if (listen_ >= 0) close(listen_);
    SetSerialPortsLookup({});
  }
  void Accept() {
    pollfd p{listen_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    peer_ = accept(listen_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
  }
  void PeerSend(const std::string& s) {
    ASSERT_EQ(send(peer_, s.data(), s.size(), 0), (ssize_t)s.size());
  }
  std::string PeerRead(size_t want) {
    std::string got;
    while (got.size() < want) {
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, 3000) <= 0) break;
      char buf[256];
      const ssize_t n = recv(peer_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  std::string Read(uint32_t ms, int* result) {
    uint8_t dest[kMaxFrame];
    uint16_t len = 0;
    *result = dev_.m_TransmitChanel.ReadData(dest, sizeof dest, &len, ms);
    return std::string(reinterpret_cast<char*>(dest), len);
  }

  int listen_ = -1, peer_ = -1;
  uint16_t port_ = 0;
  test::TestDevice dev_{true};
};

TEST_F(DeviceServer, LineBytesTravelBothWays) {
  auto& ch = dev_.m_TransmitChanel;
  ASSERT_TRUE(ch.Connect()) << ::testing::PrintToString(dev_.MessageTexts());
  Accept();
  EXPECT_EQ(ch.SerialPort().Path(), "tcp:127.0.0.1:" + std::to_string(port_));
  const std::string cmd = "Wd\x04\r\n";
  ASSERT_TRUE(ch.WriteData(reinterpret_cast<const uint8_t*>(cmd.data()),
                           static_cast<uint16_t>(cmd.size())));
  EXPECT_EQ(PeerRead(cmd.size()), cmd);
  // An answer in two pieces closer than the raw gap is one read.
  std::thread answer([&] {
    PeerSend(cmd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PeerSend("Ok\r\n");
  });
  int r = -1;
  const std::string got = Read(3000, &r);
  answer.join();
  EXPECT_EQ(r, rd::kFrame);
  EXPECT_EQ(got, "Ok\r\n");  // the echo of the command is taken off
  EXPECT_TRUE(dev_.messages.empty());
}

TEST_F(DeviceServer, StaleBytesArePurgedWhenTheLineIsSetUp) {
  auto& ch = dev_.m_TransmitChanel;
  ASSERT_TRUE(ch.Connect());
  Accept();
  PeerSend("noise");
  // Gives the noise time to reach the client's socket; bytes arriving after the purge would count
  // as an answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // New timeouts purge both directions, as on a port.
  ch.m_RawGap = 60;
  int r = -1;
  // ReadData is the first call after the gap changes from 100 to 60, so the purge happens inside
  // it and the wait then runs out on an empty line.
  EXPECT_EQ(Read(300, &r), "");
  EXPECT_EQ(r, rd::kTimeout);
}

TEST_F(DeviceServer, ServerThatHangsUpFailsTheRead) {
  auto& ch = dev_.m_TransmitChanel;
  ASSERT_TRUE(ch.Connect());
  Accept();
  // A closed connection must be told apart from mere silence: kFailure with a message here,
  // kTimeout in the purge test.
  close(peer_);
  peer_ = -1;
  int r = -1;
  Read(3000, &r);
  EXPECT_EQ(r, rd::kFailure);
  ASSERT_FALSE(dev_.messages.empty());
  EXPECT_EQ(dev_.messages.back().text, "Ошибка выполнения ReadFile (код 5)!");
}

// An address that cannot be one names itself and what is wrong, at the
// first attempt; a refused connection is logged with its address and cause.
TEST_F(DeviceServer, WrongAddressIsNamedWithItsFault) {
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"tcp:127.0.0.1:99999", "tcp:127.0.0.1:99999: неверный номер порта (1..65535)"},
      {"tcp:127.0.0.1:0", "tcp:127.0.0.1:0: неверный номер порта (1..65535)"},
      {"tcp:127.0.0.1", "tcp:127.0.0.1: неверный адрес (нужно tcp:АДРЕС:ПОРТ)"},
      {"tcp:", "tcp:: неверный адрес (нужно tcp:АДРЕС:ПОРТ)"},
  };
  for (const Case& c : cases) {
    SetSerialPortsLookup(
        [&c](const std::string& key) { return key == "COM5" ? c.path : std::string(); });
    dev_.messages.clear();
    dev_.logs.clear();
    auto& ch = dev_.m_TransmitChanel;
    EXPECT_FALSE(ch.Connect()) << c.path;
    ASSERT_FALSE(dev_.messages.empty()) << c.path;
    EXPECT_EQ(dev_.messages.back().text, c.message);
    int tries = 0;
    for (const auto& l : dev_.logs) tries += l == "Попытка открытия СОМ5!";
    EXPECT_EQ(tries, 1) << c.path;
  }
  // Nobody listening: the log says where and why.
  close(listen_);
  listen_ = -1;
  SetSerialPortsLookup([this](const std::string& key) {
    return key == "COM5" ? "tcp:127.0.0.1:" + std::to_string(port_) : std::string();
  });
  dev_.logs.clear();
  EXPECT_FALSE(dev_.m_TransmitChanel.Connect());
  const std::string where = "tcp:127.0.0.1:" + std::to_string(port_) + ": ";
  bool named = false;
  for (const auto& l : dev_.logs) named = named || l.rfind(where, 0) == 0;
  EXPECT_TRUE(named) << ::testing::PrintToString(dev_.logs);
}

TEST_F(DeviceServer, NoServerMeansThePortIsNotReady) {
  // The lookup still names this port, but nothing listens on it any more, so the connection is
  // refused.
  close(listen_);
  listen_ = -1;
  auto& ch = dev_.m_TransmitChanel;
  int detail = -1;
  EXPECT_FALSE(ch.Connect(&detail));
  EXPECT_EQ(detail, 1);
  ASSERT_FALSE(dev_.messages.empty());
  EXPECT_EQ(dev_.messages.back().text,
            "Последовательный порт не готов!Возможно, он занят другим приложением!");
  int tries = 0;
  for (const auto& l : dev_.logs) tries += l == "Попытка открытия СОМ5!";
  // Exactly one logged attempt shows that Connect does not retry by itself in this case.
  EXPECT_EQ(tries, 1);
  EXPECT_FALSE(CCommPortClass::Probe(5));
}

}  // namespace
}  // namespace zr3
