// The socket link against real loopback peers: TCP servers and UDP sockets
// on 127.0.0.1, driven directly and through the transmit channel.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LinkOwnerFixture.h"
#include "LinkTestSupport.h"
#include "links/CTransmitChanel.h"
#include "links/SocketLink.h"

namespace zr3 {
namespace {

using test::Bytes;
using test::WithModbusCrc;

// The port is given in host order and converted here. Port 0 makes a later bind pick a free one,
// which LocalPort then reads back.
sockaddr_in Loopback(uint16_t port, const char* addr = "127.0.0.1") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, addr, &a.sin_addr);
  return a;
}

// Asks the kernel for the address the socket is bound to, so it gives a useful port only after
// bind. The result is in host order, ready for Loopback or m_Port.
uint16_t LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Reads what arrives within `ms` (or until `want` bytes are in).
Bytes ReadFor(int fd, size_t want, int ms = 2000) {
  Bytes got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < want && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of 20 ms brings the loop back to its deadline check, so a silent peer
    // cannot hold the thread much past `ms`.
    if (poll(&p, 1, 20) <= 0) continue;
    uint8_t buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    // Zero means the other side closed, and ends the wait early. Peers use this by calling ReadFor
    // once more after their last send: it holds the connection open until the link disconnects.
    if (n <= 0) break;
    // A whole chunk is appended, so the result can be longer than `want`. With `want` 1, a request
    // of 8 bytes that arrives together is taken out of the socket in one go.
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

// A TCP server on 127.0.0.1 (any free port) that runs `serve` on the first
// connection in a thread of its own.
class TcpPeer {
 public:
  // The socket is already listening when the constructor returns. port() is therefore valid at
  // once, and a link may connect before the thread gets to accept, because the kernel queues the
  // connection.
  explicit TcpPeer(std::function<void(int)> serve, int rcvbuf = 0) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set on the listening socket before listen, so the accepted connection inherits the small
    // buffer from its start. Zero keeps the kernel's default.
    if (rcvbuf) setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a = Loopback(0);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 4);
    port_ = LocalPort(listen_);
    thread_ = std::thread([this, serve] {
      pollfd p{listen_, POLLIN, 0};
      // The limit lets the thread end when a test fails before connecting; otherwise the join in
      // the destructor would wait forever.
      if (poll(&p, 1, 10000) <= 0) return;
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      serve(fd);
      if (!closed_) close(fd);
    });
  }
  // Joins before closing, since the thread still polls and accepts on listen_. The join lasts as
  // long as `serve` runs, so a serving function needs an end of its own: a time limit, a closed
  // link or a flag.
  ~TcpPeer() {
    if (thread_.joinable()) thread_.join();
    close(listen_);
  }
  uint16_t port() const { return port_; }
  // The serving function closed the connection itself.
  void MarkClosed() { closed_ = true; }

 private:
  int listen_ = -1;
  uint16_t port_ = 0;
  bool closed_ = false;
  std::thread thread_;
};

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// --- answers in several pieces complete by the channel's rules -------------------------

struct SplitCase {
  const char* name;
  int protocol;
  Bytes request;  // what the caller hands to WriteData (CRC included)
  Bytes wire;     // the whole answer as the peer sends it
  Bytes frame;    // what ReadData returns
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure reports
// instead of the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

const Bytes kRead2 = WithModbusCrc({0x01, 0x03, 0x00, 0x10, 0x00, 0x02});
// A read answer with four data bytes, 9 bytes with its CRC. The data 7E 11 00 is chosen to need
// escaping in Stuffed, while 22 passes unchanged.
const Bytes kAnswer2 = WithModbusCrc({0x01, 0x03, 0x04, 0x7E, 0x11, 0x00, 0x22});

// Encodes independently of the link's own framing code: 7E opens, 7F closes, and bytes that need
// it become 7D followed by the byte XOR 20. From kAnswer2, 7E turns into 7D 5E and 11 into 7D 31.
// The CRC is escaped like the data.
Bytes Stuffed(const Bytes& b) {
  Bytes out{0x7E};
  for (uint8_t c : b) {
    if (c == 0x7E || c == 0x7F || c == 0x7D || c < 0x20) {
      out.push_back(0x7D);
      out.push_back(static_cast<uint8_t>(c ^ 0x20));
    } else {
      out.push_back(c);
    }
  }
  out.push_back(0x7F);
  return out;
}

// Replaces the two CRC bytes with a six-byte header whose last two bytes hold the body length,
// high byte first. For the 9 bytes of kAnswer2 the body is 7, so the header is 00 07 00 00 00 07
// and the wire carries 13 bytes. The input must hold at least the CRC.
Bytes WithTcpHeader(const Bytes& b) {
  const size_t body = b.size() - 2;
  Bytes out{0x00, 0x07, 0x00, 0x00, static_cast<uint8_t>(body >> 8), static_cast<uint8_t>(body)};
  out.insert(out.end(), b.begin(), b.end() - 2);
  return out;
}

class SplitAnswer : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitAnswer, TcpAnswerInThreeSegmentsIsOneFrame) {
  const SplitCase& c = GetParam();
  TcpPeer peer([&](int fd) {
    ReadFor(fd, 1, 3000);  // the request
    // Integer division leaves the remainder to the last piece: 9 bytes go as 3+3+3, 13 as 4+4+5.
    // In the 13-byte case the first piece stops just before the length field, so the reader has to
    // wait without knowing the size yet.
    const size_t third = c.wire.size() / 3;
    send(fd, c.wire.data(), third, 0);
    // Without the pauses the kernel could hand all pieces to the reader in a single receive, and
    // nothing would be reassembled.
    Pause(30);
    send(fd, c.wire.data() + third, third, 0);
    Pause(30);
    send(fd, c.wire.data() + 2 * third, c.wire.size() - 2 * third, 0);
    ReadFor(fd, 1, 3000);  // until the link closes
  });
  test::TestDevice dev;
  auto& ch = dev.m_TransmitChanel;
  ch.m_LinkKind = link::kSocket;
  ch.m_StreamFlag = 1;
  ch.m_Protocol = c.protocol;
  ch.m_Host = "127.0.0.1";
  ch.m_Port = peer.port();
  // Starts at a value the test does not expect, so the zero below proves that Connect wrote it.
  int detail = -1;
  ASSERT_TRUE(ch.Connect(&detail)) << ::testing::PrintToString(dev.MessageTexts());
  EXPECT_EQ(detail, 0);
  ASSERT_TRUE(ch.WriteData(c.request.data(), static_cast<uint16_t>(c.request.size())));
  uint8_t dest[kMaxFrame];
  uint16_t len = 0;
  ASSERT_EQ(ch.ReadData(dest, sizeof dest, &len, 3000), rd::kFrame);
  EXPECT_EQ(Bytes(dest, dest + len), c.frame);
  // Every piece that came was one monitor block.
  EXPECT_GE(dev.received.size(), 1u);
  // Bytes are summed rather than blocks counted, because TCP may still merge pieces. The sum is
  // compared with the wire form, so header and escape bytes count too, unlike in the frame that
  // ReadData returns.
  size_t total = 0;
  for (const auto& b : dev.received) total += b.size();
  EXPECT_EQ(total, c.wire.size());
  ch.Disconnect();
}

// The lambda turns each case name into the test's suffix, so names must be unique and hold only
// letters, digits and underscores. The header case expects the answer without CRC, as none was
// sent.
INSTANTIATE_TEST_SUITE_P(
    SocketLink, SplitAnswer,
    ::testing::Values(SplitCase{"rtu", framing::kRtu, kRead2, kAnswer2, kAnswer2},
                      SplitCase{"stuffed", framing::kStuffed, kRead2, Stuffed(kAnswer2), kAnswer2},
                      SplitCase{"tcp_header", framing::kTcpHeader, kRead2, WithTcpHeader(kAnswer2),
                                Bytes(kAnswer2.begin(), kAnswer2.end() - 2)}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(SocketLink, MonitorLinesNameTheTcpPeer) {
  TcpPeer peer([&](int fd) {
    ReadFor(fd, kRead2.size(), 3000);
    send(fd, kAnswer2.data(), kAnswer2.size(), 0);
    ReadFor(fd, 1, 3000);
  });
  test::TestDevice dev;
  auto& ch = dev.m_TransmitChanel;
  ch.m_LinkKind = link::kSocket;
  ch.m_Host = "127.0.0.1";
  ch.m_Port = peer.port();
  ASSERT_TRUE(ch.Connect());
  ASSERT_TRUE(ch.WriteData(kRead2.data(), static_cast<uint16_t>(kRead2.size())));
  uint8_t dest[64];
  uint16_t len = 0;
  ASSERT_EQ(ch.ReadData(dest, sizeof dest, &len, 3000), rd::kFrame);
  char out[64], in[64];
  // The port is padded to five digits, so 5000 would appear as 05000. Only the start of the line
  // is built here; the bytes that follow are not compared.
  std::snprintf(out, sizeof out, "Прибор(0008) TCP 127.0.0.1:%.5d Out ->: ", peer.port());
  std::snprintf(in, sizeof in, "Прибор(0009) TCP 127.0.0.1:%.5d In  ->: ", peer.port());
  int outs = 0, ins = 0;
  for (const auto& l : dev.logs) {
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test; each match adds one.
    outs += l.rfind(out, 0) == 0;
    ins += l.rfind(in, 0) == 0;
  }
  EXPECT_EQ(outs, 1);
  EXPECT_EQ(ins, 1);
  ch.Disconnect();
}

// --- a TCP peer that goes away ----------------------------------------------------------

TEST(SocketLink, ClosingTcpPeerGivesTheTimeoutCode) {
  TcpPeer peer([&](int fd) {
    // The whole request is read first. Closing a TCP socket with unread input sends a reset
    // instead of an orderly end, and that is the case the next test covers.
    ReadFor(fd, kRead2.size(), 3000);
    shutdown(fd, SHUT_RDWR);
  });
  test::TestDevice dev;
  auto& ch = dev.m_TransmitChanel;
  ch.m_LinkKind = link::kSocket;
  ch.m_Host = "127.0.0.1";
  ch.m_Port = peer.port();
  ASSERT_TRUE(ch.Connect());
  ASSERT_TRUE(ch.WriteData(kRead2.data(), static_cast<uint16_t>(kRead2.size())));
  uint8_t dest[64];
  uint16_t len = 0;
  EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 500), rd::kTimeout);
  // The streamed text is evaluated only when the check fails, which means there is a message at
  // index 0 to show.
  EXPECT_TRUE(dev.messages.empty()) << dev.MessageTexts()[0];
  ch.Disconnect();
}

TEST(SocketLink, ResetByThePeerEndsTheReadWithItsMessage) {
  TcpPeer peer([&](int fd) {
    ReadFor(fd, 1, 3000);
    linger l{1, 0};  // close with a reset
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  });
  test::RecordingLinkOwner owner;
  LinkSettings s;
  s.m_Host = "127.0.0.1";
  s.m_Port = peer.port();
  SocketLink link(s, owner);
  ASSERT_TRUE(link.Connect(nullptr));
  ASSERT_TRUE(link.Write(kRead2.data(), static_cast<uint16_t>(kRead2.size())));
  uint8_t buf[64];
  uint16_t len = 0;
  EXPECT_EQ(link.ReadSome(buf, sizeof buf, &len, 3000), rd::kFailure);
  EXPECT_EQ(owner.LastMessage(), "recvfrom: Соединение сброшено другой стороной");
  EXPECT_FALSE(link.IsConnected());
  // Sending on the closed link fails with its own message.
  EXPECT_FALSE(link.Write(kRead2.data(), static_cast<uint16_t>(kRead2.size())));
  EXPECT_EQ(owner.LastMessage(), "sendto: Неверный дескриптор файла");
}

TEST(SocketLink, AbortEndsTheReceiveWait) {
  TcpPeer peer([&](int fd) { ReadFor(fd, 1, 3000); });
  test::RecordingLinkOwner owner;
  LinkSettings s;
  s.m_Host = "127.0.0.1";
  s.m_Port = peer.port();
  SocketLink link(s, owner);
  ASSERT_TRUE(link.Connect(nullptr));
  std::thread stopper([&] {
    Pause(100);
    owner.abort = true;
  });
  uint8_t buf[16];
  uint16_t len = 0;
  // The abort comes after about 100 ms, long before the 20 s limit and before the peer gives up at
  // 3 s. An EXPECT is used so that a failure still reaches the join: destroying a joinable thread
  // ends the program.
  EXPECT_EQ(link.ReadSome(buf, sizeof buf, &len, 20000), rd::kAborted);
  stopper.join();
  link.Disconnect();
}

// --- hosts nobody answers on ---------------------------------------------------------

// A listener whose queue is full drops every further connection attempt
// unanswered, as a host that is not there does.
struct FullListener {
  FullListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 0);
    port = LocalPort(fd);
    // How many connections fit with a backlog of 0 is left to the kernel, so the queue is filled
    // by trial, with at most eight attempts.
    for (int i = 0; i < 8; ++i) {
      const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in to = Loopback(port);
      // On a non-blocking socket connect returns at once and the handshake goes on in the
      // background. The poll below tells the outcome: writable means it was queued, silence for
      // 300 ms means it was dropped.
      connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
      fillers.push_back(c);
      pollfd p{c, POLLOUT, 0};
      if (poll(&p, 1, 300) == 0) break;  // this one hangs: the queue is full
    }
  }
  ~FullListener() {
    // The fillers stay open for the object's whole life, because the queue must remain full while
    // a test connects.
    for (int c : fillers) close(c);
    close(fd);
  }
  int fd = -1;
  uint16_t port = 0;
  std::vector<int> fillers;
};

TEST(SocketLink, UnreachableHostsEndWithTheirMessage) {
  FullListener full;
  // A port nothing listens on: bound and closed again.
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const uint16_t closedPort = LocalPort(probe);
  close(probe);
  struct Case {
    const char* host;
    uint16_t port;
    const char* message;
  };
  for (const Case& c :
       {Case{"127.0.0.1", closedPort, "Установка соединения на сокете: В соединении отказано"},
        Case{"127.0.0.2", closedPort, "Установка соединения на сокете: В соединении отказано"},
        Case{"127.0.0.1", full.port,
             "Установка соединения на сокете: Время ожидания соединения истекло"},
        Case{"127.0.0.300", 5000, "Установка соединения на сокете: Недопустимый аргумент"}}) {
    test::RecordingLinkOwner owner;
    LinkSettings s;
    s.m_Host = c.host;
    s.m_Port = c.port;
    SocketLink link(s, owner);
    int detail = -1;
    EXPECT_FALSE(link.Connect(&detail)) << c.host << ":" << c.port;
    EXPECT_EQ(detail, 1);
    EXPECT_EQ(owner.LastMessage(), c.message) << c.host << ":" << c.port;
    ASSERT_EQ(owner.logs.size(), 1u);
    EXPECT_EQ(owner.logs[0], c.message);
    EXPECT_EQ(owner.messages[0].code, LinkError::kSocket);
    EXPECT_FALSE(link.IsConnected());
  }
}

TEST(SocketLink, PeerThatStopsReadingEndsTheSendWithinItsLimit) {
  std::atomic<bool> done{false};
  TcpPeer peer(
      [&](int fd) {
        while (!done) Pause(10);  // never reads
      },
      4096);
  test::RecordingLinkOwner owner;
  LinkSettings s;
  s.m_Host = "127.0.0.1";
  s.m_Port = peer.port();
  SocketLink link(s, owner);
  ASSERT_TRUE(link.Connect(nullptr));
  const int small = 4096;
  setsockopt(link.Descriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const Bytes block(60000, 0x55);
  int sent = 0;
  while (sent < 500 && link.Write(block.data(), static_cast<uint16_t>(block.size()))) ++sent;
  done = true;
  EXPECT_LT(sent, 500);
  EXPECT_EQ(owner.LastMessage(),
            "sendto: Не удалось выполнить отправку данных за требуемое время!");
  EXPECT_FALSE(link.IsConnected());
  // Only what went out whole was shown.
  EXPECT_EQ(owner.transmitted.size(), static_cast<size_t>(sent));
}

// --- UDP ---------------------------------------------------------------------------

// The peer of a UDP link on this computer: it receives what the link sends to
// 127.0.0.1:port (its socket is bound there and connected to the link's own
// address, so it takes precedence over the link's "any address") and answers
// from a second socket of its own.
struct UdpPeer {
  explicit UdpPeer(uint16_t port) {
    rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // The link has already bound this port when the tests create the peer, and a second UDP bind
    // to it needs address reuse.
    setsockopt(rx, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = Loopback(port);
    bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a);
    connect(rx, reinterpret_cast<sockaddr*>(&a), sizeof a);
    tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    to = a;
  }
  ~UdpPeer() {
    close(rx);
    close(tx);
  }
  // Each recv returns exactly one datagram, so the sizes show where the sender split its data. The
  // buffer is larger than any UDP payload, so nothing is cut. It stops at `total` bytes or after 2
  // s of silence, and then returns what it has.
  std::vector<size_t> DatagramSizes(size_t total) {
    std::vector<size_t> sizes;
    size_t got = 0;
    while (got < total) {
      pollfd p{rx, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      uint8_t buf[65536];
      const ssize_t n = recv(rx, buf, sizeof buf, 0);
      if (n <= 0) break;
      sizes.push_back(static_cast<size_t>(n));
      got += static_cast<size_t>(n);
    }
    return sizes;
  }
  void Send(const uint8_t* d, size_t n) {
    sendto(tx, d, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  int rx = -1, tx = -1;
  sockaddr_in to{};
};

uint16_t FreeUdpPort() {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const uint16_t p = LocalPort(s);
  close(s);
  return p;
}

TEST(SocketLink, UdpDatagramSizesFollowTheFraming) {
  struct Case {
    int protocol;
    std::vector<size_t> datagrams;
  };
  for (const Case& c : {Case{framing::kStuffed, {1472, 1472, 56}},
                        Case{framing::kAscii, {1472, 1472, 56}}, Case{framing::kRtu, {3000}}}) {
    const uint16_t port = FreeUdpPort();
    test::RecordingLinkOwner owner;
    LinkSettings s;
    s.m_StreamFlag = 0;
    s.m_Protocol = c.protocol;
    s.m_Host = "127.0.0.1";
    s.m_Port = port;
    SocketLink link(s, owner);
    ASSERT_TRUE(link.Connect(nullptr)) << owner.LastMessage();
    UdpPeer peer(port);
    Bytes block(3000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(link.Write(block.data(), static_cast<uint16_t>(block.size())));
    EXPECT_EQ(peer.DatagramSizes(block.size()), c.datagrams) << c.protocol;
    // One monitor block per datagram that went out.
    std::vector<size_t> shown;
    for (const auto& b : owner.transmitted) shown.push_back(b.size());
    EXPECT_EQ(shown, c.datagrams) << c.protocol;
  }
}

TEST(SocketLink, UdpAnswerInTwoDatagramsCompletesThroughTheChannel) {
  const uint16_t port = FreeUdpPort();
  test::TestDevice dev;
  auto& ch = dev.m_TransmitChanel;
  ch.m_LinkKind = link::kSocket;
  ch.m_StreamFlag = 0;
  ch.m_Protocol = framing::kRtu;
  ch.m_Host = "127.0.0.1";
  ch.m_Port = port;
  ASSERT_TRUE(ch.Connect()) << ::testing::PrintToString(dev.MessageTexts());
  UdpPeer peer(port);
  ASSERT_TRUE(ch.WriteData(kRead2.data(), static_cast<uint16_t>(kRead2.size())));
  EXPECT_EQ(peer.DatagramSizes(kRead2.size()), std::vector<size_t>{kRead2.size()});
  std::thread answer([&] {
    // The first datagram holds 01 03 04 7E and the second the remaining 5 bytes, so the channel
    // has to keep an incomplete frame across receives.
    peer.Send(kAnswer2.data(), 4);
    Pause(30);
    peer.Send(kAnswer2.data() + 4, kAnswer2.size() - 4);
  });
  uint8_t dest[64];
  uint16_t len = 0;
  EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 3000), rd::kFrame);
  // Joined before the bytes are compared, and the read above is an EXPECT so that a failed read
  // cannot skip it.
  answer.join();
  EXPECT_EQ(Bytes(dest, dest + len), kAnswer2);
  // Nothing more comes: a timeout without bytes.
  EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 100), rd::kTimeout);
  ch.Disconnect();
}

TEST(SocketLink, UdpFailuresSayWhy) {
  // The port is held by a program that does not share it.
  const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a);
  {
    test::RecordingLinkOwner owner;
    LinkSettings s;
    s.m_StreamFlag = 0;
    s.m_Host = "127.0.0.1";
    s.m_Port = LocalPort(holder);
    SocketLink link(s, owner);
    int detail = 0;
    EXPECT_FALSE(link.Connect(&detail));
    EXPECT_EQ(detail, 1);
    EXPECT_EQ(owner.LastMessage(), "Bind на сокете: Адрес уже используется");
  }
  close(holder);
  {
    // No address to send to.
    test::RecordingLinkOwner owner;
    LinkSettings s;
    s.m_StreamFlag = 0;
    s.m_Port = FreeUdpPort();
    SocketLink link(s, owner);
    ASSERT_TRUE(link.Connect(nullptr));
    EXPECT_FALSE(link.Write(kRead2.data(), static_cast<uint16_t>(kRead2.size())));
    EXPECT_EQ(owner.LastMessage(), "sendto: Недопустимый аргумент");
    EXPECT_FALSE(link.IsConnected());
    // Nothing to send is no send at all.
    EXPECT_TRUE(link.Write(kRead2.data(), 0));
    EXPECT_TRUE(owner.transmitted.empty());
  }
}

}  // namespace
}  // namespace zr3
