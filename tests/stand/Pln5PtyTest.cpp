// The stand object against the stand simulator served on a real
// pseudo-terminal, in real time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "StandTestSupport.h"
#include "sim/PtyStand.h"
#include "sim/StandSimulator.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

using sim::StandFault;
using test::Bytes;
using test::Cmd;

// Each test drives a CPln5 through a symlinked pseudo-terminal and checks both ends of the line:
// return values, posted steps and message boxes on the stand object's side, recorded commands and
// StandState on the simulator's. SetUp serves a fault-free simulator and attaches the stand
// without opening the port. A test that needs a fault calls Serve again and then Connect, since
// Serve closes the port.
class StandOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    Serve(StandFault::kNone);
    test::AttachStand(stand, window, &steps);
    // A short gap keeps each exchange quick; the verification's own 500 ms
    // gap is exercised by the search test.
    stand.m_TransmitChanel.m_RawGap = 50;
  }
  // The port is closed first, and the server goes before the simulator, because it holds a raw
  // pointer to it. The new simulator starts with an empty command list, while `state` is carried
  // over.
  void Serve(StandFault fault) {
    stand.m_TransmitChanel.Disconnect();
    server.reset();
    simulator = std::make_unique<sim::StandSimulator>(&state, fault);
    server = std::make_unique<sim::PtyStandServer>(simulator.get());
    std::string error;
    ASSERT_TRUE(server->Start(link.string(), &error)) << error;
  }
  bool Connect() { return stand.m_TransmitChanel.Connect(); }
  std::vector<Bytes> Sent() { return simulator->Commands(); }

  // Declaration order matters: link is built from dir and path from link. Destruction runs
  // backwards, so stand goes before the window and steps it points to, and server before
  // simulator.
  test::TempDir dir;
  std::filesystem::path link = dir / "pln5";
  test::ScopedPortPath path{link.string()};
  sim::StandState state;
  std::unique_ptr<sim::StandSimulator> simulator;
  std::unique_ptr<sim::PtyStandServer> server;
  test::StandWindow window;
  std::vector<int> steps;
  CPln5 stand;
};

TEST_F(StandOnPty, LinkPointsAtTheSlave) {
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), server->SlaveName());
  server->Stop();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(StandOnPty, VerificationCommands) {
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(stand.SetR(125.8));
  EXPECT_TRUE(stand.SetI(20.0));
  EXPECT_TRUE(stand.SetN(0, 16, 204.8, 409.6));
  EXPECT_TRUE(stand.StartPulses());
  // One call may become several commands: SetI(20.0) accounts for the four from 0x60 to 0x63,
  // while SetR(125.8) is the single 'd' command.
  const std::vector<Bytes> want = {
      Cmd({'W', 'd', 4}),    Cmd({'W', 0x60, 7}),   Cmd({'W', 0x61, 7}),   Cmd({'W', 0x62, 7}),
      Cmd({'W', 0x63, 7}),   Cmd({'P', 1}),         Cmd({'W', 'j', 0x10}), Cmd({'W', 'k', 0x00}),
      Cmd({'W', 'e', 0x00}), Cmd({'W', 'f', 0x10}), Cmd({'C', 1})};
  EXPECT_EQ(Sent(), want);
  const sim::StandOutputs out = state.Get();
  EXPECT_EQ(out.resistanceOhm, 125.8);
  EXPECT_EQ(out.currentMa[3], 20.0);
  EXPECT_EQ(out.pulses[0].count, 16);
  EXPECT_TRUE(out.pulses[0].running);
  EXPECT_EQ(steps, (std::vector<int>{step::k125_8Ohm, step::k20mA, step::kPulses16}));
}

TEST_F(StandOnPty, RefusedValuesNeverReachTheLine) {
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(stand.SetR(100.0));
  // The limits of the accepted call, swapped.
  EXPECT_FALSE(stand.SetN(0, 16, 409.6, 204.8));
  EXPECT_TRUE(stand.SetR(51.0));  // the line is clean: the next command goes through
  EXPECT_EQ(Sent(), std::vector<Bytes>{Cmd({'W', 'd', 0})});
}

TEST_F(StandOnPty, AnswerHandling) {
  struct Case {
    StandFault fault;
    bool ok;
    size_t sent;
  } cases[] = {{StandFault::kNone, true, 1},
               {StandFault::kNoEcho, true, 1},
               {StandFault::kNoOk, false, 3}};
  for (const Case& c : cases) {
    const std::string name = sim::StandFaultName(c.fault);
    Serve(c.fault);
    window.boxes.clear();
    ASSERT_TRUE(Connect()) << name;
    EXPECT_EQ(stand.SetR(141.2), c.ok) << name;
    EXPECT_EQ(Sent(), std::vector<Bytes>(c.sent, Cmd({'W', 'd', 5}))) << name;
    EXPECT_EQ(window.boxes.size(), c.ok ? 0u : 1u) << name;
  }
}

TEST_F(StandOnPty, SearchWithTheVerificationLink) {
  // This also replaces the 50 ms gap from SetUp.
  stand.SetupLink(1);  // 2400 8N1, raw, 500 ms gap
  EXPECT_TRUE(stand.Search());
  EXPECT_EQ(Sent(), std::vector<Bytes>{Cmd({'W', 'd', 0})});
  // The port may be closed and opened again as often as a run likes.
  stand.m_TransmitChanel.Disconnect();
  EXPECT_TRUE(stand.Search());
  // Serve was not called in between, so both searches count.
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(StandOnPty, WrongSpeedIsNoiseToTheStand) {
  // The settings are changed before Connect so that the port opens with them. One attempt and a
  // short timeout keep the expected failure quick.
  stand.m_TransmitChanel.m_BaudRate = 9600;
  stand.m_TransmitChanel.m_Attempts = 1;
  stand.m_TransmitChanel.m_AnswerTimeout = 1;
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(stand.SetR(125.8));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(state.Get().resistanceOhm, 0.0);
}

TEST_F(StandOnPty, AbortEndsTheWaitForASilentStand) {
  Serve(StandFault::kSilent);
  CancellationSource run;
  stand.SetStopToken(run.Token());
  ASSERT_TRUE(Connect());
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.Cancel();
  });
  EXPECT_FALSE(stand.SetR(125.8));
  stopper.join();
  EXPECT_EQ(window.CountLogged("Выполнение прервано пользователем!"), 1);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(StandOnPty, VanishedStandClosesThePty) {
  Serve(StandFault::kVanish);
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(stand.SetN(0, 16, 204.8, 409.6));
  EXPECT_TRUE(stand.StartPulses());  // the last answer still arrives
  EXPECT_FALSE(stand.SetR(141.2));
  EXPECT_FALSE(server->Running());
}

// On a real line the stand that went quiet is named by the port's path.
TEST_F(StandOnPty, StandThatFallsSilentIsNamedByItsPort) {
  Serve(StandFault::kFallsSilent);
  stand.m_TransmitChanel.m_Attempts = 2;
  stand.m_TransmitChanel.m_AnswerTimeout = 1;
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(stand.SetN(0, 16, 204.8, 409.6));
  ASSERT_TRUE(stand.StartPulses());
  EXPECT_FALSE(stand.SetR(141.2));
  EXPECT_TRUE(server->Running());  // the line is still there
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, "Стенд ПЛН5 перестал отвечать (" + link.string() +
                                      "): нет ответа на команду после 2 попыток. Проверьте "
                                      "питание стенда и кабель.");
}

TEST(PtyStandServer, LeavesOtherFilesAlone) {
  test::TempDir dir;
  sim::StandSimulator simulator(nullptr);
  const auto file = dir / "COM7";
  test::WriteFileBytes(file, "keep");
  sim::PtyStandServer server(&simulator);
  std::string error;
  EXPECT_FALSE(server.Start(file.string(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(test::ReadFileBytes(file), "keep");
  // A stale link of an earlier run is replaced.
  const auto stale = dir / "stale";
  // The target need not exist: a dangling link stands in for one whose terminal is gone.
  std::filesystem::create_symlink("/nonexistent/pts", stale);
  ASSERT_TRUE(server.Start(stale.string(), &error)) << error;
  EXPECT_EQ(std::filesystem::read_symlink(stale).string(), server.SlaveName());
}

}  // namespace
}  // namespace zr3
