// The stand object against the stand simulator served over TCP on loopback,
// its COM port mapped to tcp:127.0.0.1:PORT in "Settings\Ports", in real time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "StandTestSupport.h"
#include "links/SerialBackend.h"
#include "sim/StandSimulator.h"
#include "sim/TcpStand.h"

namespace zr3 {
namespace {

using sim::StandFault;
using test::Bytes;
using test::Cmd;

class StandOverTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    Serve(StandFault::kNone);
    test::AttachStand(stand, window, nullptr);
    stand.m_TransmitChanel.m_RawGap = 50;
  }
  void TearDown() override { SetSerialPortsLookup({}); }
  void Serve(StandFault fault) {
    stand.m_TransmitChanel.Disconnect();
    server.reset();
    simulator = std::make_unique<sim::StandSimulator>(&state, fault);
    server = std::make_unique<sim::TcpStandServer>(simulator.get());
    std::string error;
    ASSERT_TRUE(server->Start("127.0.0.1", 0, &error)) << error;
    // Port 1 of the stand is the network port, as settings.ini would say.
    const std::string path = "tcp:127.0.0.1:" + std::to_string(server->Port());
    SetSerialPortsLookup(
        [path](const std::string& key) { return key == "COM1" ? path : std::string(); });
  }
  bool Connect() { return stand.m_TransmitChanel.Connect(); }
  std::vector<Bytes> Sent() { return simulator->Commands(); }
  bool Boxed(const std::string& text) {
    for (const auto& b : window.boxes)
      if (b.text == text) return true;
    return false;
  }

  sim::StandState state;
  std::unique_ptr<sim::StandSimulator> simulator;
  std::unique_ptr<sim::TcpStandServer> server;
  test::StandWindow window;
  CPln5 stand;
};

TEST_F(StandOverTcp, CommandsTravelAsOverThePort) {
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(stand.SetR(125.8));
  EXPECT_TRUE(stand.SetN(0, 16, 204.8, 409.6));
  EXPECT_TRUE(stand.StartPulses());
  EXPECT_FALSE(stand.SetR(100.0));  // refused before it reaches the line
  const std::vector<Bytes> want = {Cmd({'W', 'd', 4}),    Cmd({'P', 1}),
                                   Cmd({'W', 'j', 0x10}), Cmd({'W', 'k', 0x00}),
                                   Cmd({'W', 'e', 0x00}), Cmd({'W', 'f', 0x10}),
                                   Cmd({'C', 1})};
  EXPECT_EQ(Sent(), want);
  EXPECT_EQ(state.Get().resistanceOhm, 125.8);
  EXPECT_TRUE(window.LoggedPrefix("ПЛН5(0005) COM1 Out"));
}

TEST_F(StandOverTcp, SearchWithTheVerificationLinkAndReopening) {
  stand.SetupLink(1);  // 2400 8N1, raw, 500 ms gap: the line settings are the server's
  EXPECT_TRUE(stand.Search());
  stand.m_TransmitChanel.Disconnect();
  EXPECT_TRUE(stand.Search());
  // Reopening keeps the same simulator, so the commands of both searches add up.
  EXPECT_EQ(Sent(), (std::vector<Bytes>{Cmd({'W', 'd', 0}), Cmd({'W', 'd', 0})}));
}

TEST_F(StandOverTcp, VanishedStandHangsUpAndStopsListening) {
  Serve(StandFault::kVanish);
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(stand.SetN(0, 16, 204.8, 409.6));
  EXPECT_TRUE(stand.StartPulses());  // its last answer still arrives
  EXPECT_FALSE(stand.SetR(141.2));
  // The lost connection may show up while reading or while writing, so either message is accepted.
  EXPECT_TRUE(Boxed("Ошибка выполнения ReadFile (код 5)!") ||
              Boxed("Ошибка выполнения WriteFile (код 32)!"));
  EXPECT_FALSE(server->Running());
  // Closing the port makes the next Connect dial again, now with nobody listening. The boxes are
  // cleared so that only the new message can match.
  stand.m_TransmitChanel.Disconnect();
  window.boxes.clear();
  EXPECT_FALSE(Connect());
  EXPECT_TRUE(Boxed("Последовательный порт не готов!Возможно, он занят другим приложением!"));
}

TEST_F(StandOverTcp, OneConnectionAtATime) {
  ASSERT_TRUE(Connect());
  // A plain socket plays the second client, so its hang-up can be seen without the stand object in
  // between.
  const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(server->Port());
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(connect(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The second comer is hung up on at once...
  pollfd p{other, POLLIN, 0};
  // End of stream also counts as readable, so poll wakes on the hang-up; the 5 s limit keeps a
  // failure from blocking the test.
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  char c;
  // Zero means the peer closed in order; data would give 1 and an error -1.
  EXPECT_EQ(recv(other, &c, 1, 0), 0);
  close(other);
  // ...and the first goes on.
  EXPECT_TRUE(stand.SetR(141.2));
}

TEST(TcpStandServer, RefusesAPortThatIsTaken) {
  sim::StandSimulator simulator(nullptr);
  sim::TcpStandServer first(&simulator), second(&simulator);
  std::string error;
  ASSERT_TRUE(first.Start("127.0.0.1", 0, &error)) << error;
  EXPECT_FALSE(second.Start("127.0.0.1", first.Port(), &error));
  EXPECT_NE(error.find("Адрес уже используется"), std::string::npos) << error;
  EXPECT_FALSE(second.Running());
  // Stopped, the port is free again at once.
  const uint16_t port = first.Port();
  first.Stop();
  EXPECT_TRUE(second.Start("127.0.0.1", port, &error)) << error;
}

TEST(TcpStandServer, ParsesItsOption) {
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    uint16_t port;
  };
  for (const Case& c :
       {Case{"5000", true, "127.0.0.1", 5000}, Case{"0", true, "127.0.0.1", 0},
        Case{"127.0.0.1:7001", true, "127.0.0.1", 7001},
        Case{"0.0.0.0:7001", true, "0.0.0.0", 7001}, Case{"70000", false, "", 0},
        Case{"host:1", false, "", 0}, Case{"", false, "", 0}, Case{"12a", false, "", 0}}) {
    std::string address;
    uint16_t port = 99;
    EXPECT_EQ(sim::ParseStandTcp(c.text, &address, &port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

}  // namespace
}  // namespace zr3
