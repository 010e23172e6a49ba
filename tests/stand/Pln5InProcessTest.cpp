// The stand object against the stand simulator plugged in as an in-process
// serial device, on the virtual clock.
#include <gtest/gtest.h>

#include <memory>

#include "StandTestSupport.h"
#include "app/Clock.h"
#include "sim/InProcessSerial.h"
#include "sim/StandSimulator.h"

namespace zr3 {
namespace {

using sim::StandFault;
using test::Bytes;
using test::Cmd;

// The in-process port and ScopedPortPath both use this path; they must agree for the stand to
// reach the simulator.
const char* const kPath = "/sim/pln5-inprocess";
// Shown when the exchange gets no answer at all, as with a silent stand or a wrong speed.
const char* const kNotFound =
    "Стенд ПЛН5 не найден. Убедитесь в том, что он правильно подключен к компьютеру и в "
    "настройках программы выбран соответствующий СОМ-порт!";

class StandInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    Use(StandFault::kNone);
    test::AttachStand(stand, window, &steps);
  }
  // Replaces the simulator with one that has the given fault. The channel is disconnected and the
  // port destroyed first, because the port holds a raw pointer to the old simulator. The new one
  // starts with an empty command list, while `state` carries over. The stand is left disconnected,
  // so a test must call Connect or Search afterwards.
  void Use(StandFault fault) {
    stand.m_TransmitChanel.Disconnect();
    port.reset();
    simulator = std::make_unique<sim::StandSimulator>(&state, fault);
    port = std::make_unique<sim::InProcessStandPort>(kPath, simulator.get());
  }
  bool Connect() { return stand.m_TransmitChanel.Connect(); }
  std::vector<Bytes> Sent() { return simulator->Commands(); }
  int Boxes(const std::string& text) {
    int n = 0;
    for (const auto& b : window.boxes)
      if (b.text == text) ++n;
    return n;
  }

  // Declaration order matters: members are destroyed in reverse, so the stand goes before the
  // window and port it uses, the port before its simulator, and the simulator before the state.
  // The clock comes first and therefore outlives them all.
  VirtualClock clock;
  ScopedClock scoped{clock};
  test::ScopedPortPath path{kPath};
  sim::StandState state;
  std::unique_ptr<sim::StandSimulator> simulator;
  std::unique_ptr<sim::InProcessStandPort> port;
  test::StandWindow window;
  std::vector<int> steps;
  CPln5 stand;
};

TEST_F(StandInProcess, SetRSendsTheTableIndex) {
  struct Case {
    double ohm;
    uint8_t index;
    // Step codes the stand reports on success. 125.8 and 141.2 have one; 51.0 is set without any.
    std::vector<int> steps;
  } cases[] = {{125.8, 4, {step::k125_8Ohm}}, {141.2, 5, {step::k141_2Ohm}}, {51.0, 0, {}}};
  ASSERT_TRUE(Connect());
  for (const Case& c : cases) {
    simulator->ClearCommands();
    steps.clear();
    EXPECT_TRUE(stand.SetR(c.ohm)) << c.ohm;
    EXPECT_EQ(Sent(), std::vector<Bytes>{Cmd({'W', 'd', c.index})}) << c.ohm;
    EXPECT_EQ(state.Get().resistanceOhm, c.ohm);
    EXPECT_EQ(steps, c.steps) << c.ohm;
  }
  EXPECT_EQ(window.status.back(), "Установка меры R в значение 51.000 Ом!...");
  EXPECT_EQ(window.operations.back(), "Установка парам. меры R");
  // The exchange monitor shows the stand's blocks under its own prefix.
  EXPECT_TRUE(window.LoggedPrefix("ПЛН5(0005) COM1 Out ->: "));
  // The number in brackets is the block length in bytes: 5 for the request, 9 for what came back.
  EXPECT_TRUE(window.LoggedPrefix("ПЛН5(0009) COM1 In  ->: "));
}

TEST_F(StandInProcess, SetISetsAllFourOutputs) {
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(stand.SetI(20.0));
  // One call sends a command per output, registers 0x60 to 0x63, each with 7, the table index of
  // 20 mA. The step is still reported once, not four times.
  const std::vector<Bytes> want = {Cmd({'W', 0x60, 7}), Cmd({'W', 0x61, 7}), Cmd({'W', 0x62, 7}),
                                   Cmd({'W', 0x63, 7})};
  EXPECT_EQ(Sent(), want);
  for (double i : state.Get().currentMa) EXPECT_EQ(i, 20.0);
  EXPECT_EQ(steps, std::vector<int>{step::k20mA});
  EXPECT_EQ(window.CountLogged("Установка меры I3 в значение 20.000 мА!"), 1);
}

TEST_F(StandInProcess, SetNAndStartPulses) {
  ASSERT_TRUE(Connect());
  // Arguments are the output, count, duration and period. Selecting N comes first, then the count
  // 0x0010 as low and high byte, then the timing code. Duration and period both have index 3,
  // which gives 0x1000, sent as 0x00 and 0x10.
  EXPECT_TRUE(stand.SetN(0, 16, 204.8, 409.6));
  const std::vector<Bytes> want = {Cmd({'P', 1}), Cmd({'W', 'j', 0x10}), Cmd({'W', 'k', 0x00}),
                                   Cmd({'W', 'e', 0x00}), Cmd({'W', 'f', 0x10})};
  EXPECT_EQ(Sent(), want);
  EXPECT_EQ(stand.LastPulseCount(), 16);
  EXPECT_EQ(window.CountLogged("Установка 16 импульсов для меры N0 (старший байт)!"), 1);
  EXPECT_EQ(window.CountLogged(
                "Установка периода 409.6 мс и длительности 204.8 мс для меры N0 (младший байт)!"),
            1);
  sim::PulseTrain train = state.Get().pulses[0];
  EXPECT_EQ(train.count, 16);
  EXPECT_EQ(train.durationMs, 204.8);
  EXPECT_EQ(train.periodMs, 409.6);
  // SetN loads the train but does not start it; that takes the separate 'C' command of
  // StartPulses.
  EXPECT_FALSE(train.running);

  simulator->ClearCommands();
  EXPECT_TRUE(stand.StartPulses());
  EXPECT_EQ(Sent(), std::vector<Bytes>{Cmd({'C', 1})});
  // `steps` was not cleared after SetN, so this also shows that loading the pulses reports no
  // step.
  EXPECT_EQ(steps, std::vector<int>{step::kPulses16});
  EXPECT_TRUE(state.Get().pulses[0].running);
  // Sixteen periods of 409.6 ms take about 6.6 s. Twenty seconds would fit 48, so the check also
  // proves that the train stops at its count. The clock is virtual, so nothing really waits.
  clock.SleepMs(20000);
  EXPECT_EQ(state.PulsesDelivered(0, clock.TickMs()), 16);
}

TEST_F(StandInProcess, InvalidValuesAreRefusedBeforeAnythingIsSent) {
  // Refusals come in two forms: some show an error box and log the same text, the others just log
  // the builder's refusal text.
  struct Case {
    const char* what;
    bool (*op)(CPln5&);
    const char* box;  // nullptr: refused without a message box
    const char* logged;
  } cases[] = {
      {"R", [](CPln5& s) { return s.SetR(100.0); },
       "Выбрано недопустимое значение сопротивления при установке меры R (100.000 Ом)!", nullptr},
      {"I", [](CPln5& s) { return s.SetI(3.0); },
       "Выбрано недопустимое значение тока при установке меры I (3.000 мА)!", nullptr},
      {"N2", [](CPln5& s) { return s.SetN(2, 16, 204.8, 409.6); },
       "Выбрано недопустимое значение номера меры N (2)!", nullptr},
      {"d < p", [](CPln5& s) { return s.SetN(0, 16, 409.6, 204.8); }, nullptr,
       "Недопустимое сочетание период/длительность импульсов!"},
      {"count 0", [](CPln5& s) { return s.SetN(0, 0, 204.8, 409.6); }, nullptr,
       "Недопустимое количество импульсов!"},
      {"duration", [](CPln5& s) { return s.SetN(1, 16, 204.0, 409.6); }, nullptr,
       "Недопустимая длительность импульсов!"},
      {"N-1", [](CPln5& s) { return s.SetN(-1, 16, 204.8, 409.6); }, nullptr,
       "Недопустимый номер меры N!"},
  };
  ASSERT_TRUE(Connect());
  for (const Case& c : cases) {
    // Boxes are cleared for each case but the logs are not, so a count of 1 also means that no
    // earlier case logged the same text.
    window.boxes.clear();
    EXPECT_FALSE(c.op(stand)) << c.what;
    // The command list is never cleared here, so it must stay empty across all the cases.
    EXPECT_TRUE(Sent().empty()) << c.what;
    if (c.box) {
      ASSERT_EQ(window.boxes.size(), 1u) << c.what;
      EXPECT_EQ(window.boxes[0].text, c.box);
      EXPECT_EQ(window.boxes[0].caption, "Ошибка");
      EXPECT_EQ(window.boxes[0].style, mb::kError);
      EXPECT_EQ(window.CountLogged(c.box), 1) << c.what;
    } else {
      EXPECT_TRUE(window.boxes.empty()) << c.what;
      EXPECT_EQ(window.CountLogged(c.logged), 1) << c.what;
    }
  }
  EXPECT_EQ(state.Get().resistanceOhm, 0.0);
}

TEST_F(StandInProcess, AnswerHandling) {
  // An answer without OK makes the stand send the command again, up to three times in all. With
  // kNoOkOnce the second try succeeds: two commands sent, one failure logged, no box. A missing
  // echo does not count as a failure.
  struct Case {
    StandFault fault;
    bool ok;
    size_t sent;   // the same command, sent again after each failed answer
    int failures;  // "Команда управления ПЛН5 не выполнена!" logged
  } cases[] = {{StandFault::kNone, true, 1, 0},
               {StandFault::kNoEcho, true, 1, 0},
               {StandFault::kNoOkOnce, true, 2, 1},
               {StandFault::kNoOk, false, 3, 3}};
  const char* failed = "Команда управления ПЛН5 не выполнена!";
  for (const Case& c : cases) {
    const std::string name = sim::StandFaultName(c.fault);
    // Gives each case its own simulator and command list, and drops the connection, hence the
    // Connect below.
    Use(c.fault);
    window.boxes.clear();
    window.logs.clear();
    ASSERT_TRUE(Connect()) << name;
    EXPECT_EQ(stand.SetR(125.8), c.ok) << name;
    EXPECT_EQ(Sent(), std::vector<Bytes>(c.sent, Cmd({'W', 'd', 4}))) << name;
    EXPECT_EQ(window.CountLogged(failed), c.failures) << name;
    // Only the third failure is shown.
    EXPECT_EQ(Boxes(failed), c.ok ? 0 : 1) << name;
    if (!c.ok) {
      EXPECT_EQ(window.boxes.back().caption, "Ошибка");
      // A failed exchange replaces the refusal text as well, so it does not always come from a
      // refused value.
      EXPECT_EQ(stand.Builder().RefusalText(), "Команда не выполнена!");
    }
  }
}

TEST_F(StandInProcess, SilentStandIsReportedOncePerQuery) {
  Use(StandFault::kSilent);
  ASSERT_TRUE(Connect());
  const uint64_t before = clock.TickMs();
  EXPECT_FALSE(stand.SetR(125.8));
  // Five attempts of one query; a silent stand is not asked three times more.
  EXPECT_EQ(Sent().size(), 5u);
  // Each attempt waits at least 2000 ms on the virtual clock, so five take 10 s or more of
  // simulated time.
  EXPECT_GE(clock.TickMs() - before, 5u * 2000u);
  // The first attempt is not a repeat, so five attempts log the numbers 1 to 4.
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(window.CountLogged("Повтор " + std::to_string(k)), 1);
  EXPECT_EQ(window.CountLogged("Повтор 5"), 0);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, kNotFound);
  EXPECT_EQ(window.boxes[0].caption, "Ошибка");
  EXPECT_EQ(window.boxes[0].style, mb::kExclamation);
  // Silence ends the query on its own path. Counting it as a failed command would bring in the
  // three tries used for a missing OK.
  EXPECT_EQ(window.CountLogged("Команда управления ПЛН5 не выполнена!"), 0);
}

// Silence from a stand that answered on the open port is a stand that
// stopped answering, and the operator is told which line; one that never
// answered since the port was opened is one that is not there.
TEST_F(StandInProcess, SilenceSaysWhetherTheStandWasEverThere) {
  const std::string stopped =
      std::string("Стенд ПЛН5 перестал отвечать (") + kPath +
      "): нет ответа на команду после 5 попыток. Проверьте питание стенда и кабель.";
  struct Case {
    const char* name;
    StandFault fault;
    bool pulsesFirst;  // a pulse train started (and answered) before the silent query
    bool reopen;       // the port closed and opened again before it
    std::string text;
  } cases[] = {
      {"never answers", StandFault::kSilent, false, false, kNotFound},
      {"falls silent", StandFault::kFallsSilent, true, false, stopped},
      {"falls silent, port reopened", StandFault::kFallsSilent, true, true, kNotFound},
      {"falls silent before the first answer", StandFault::kFallsSilent, false, false, ""},
  };
  for (const Case& c : cases) {
    Use(c.fault);
    window.boxes.clear();
    window.logs.clear();
    ASSERT_TRUE(Connect()) << c.name;
    if (c.pulsesFirst) {
      ASSERT_TRUE(stand.SetN(0, 16, 204.8, 409.6)) << c.name;
      ASSERT_TRUE(stand.StartPulses()) << c.name;
    }
    if (c.reopen) {
      stand.m_TransmitChanel.Disconnect();
      ASSERT_TRUE(Connect()) << c.name;
    }
    const bool ok = stand.SetR(141.2);
    if (c.text.empty()) {
      // Before the first pulse start this stand is sound.
      EXPECT_TRUE(ok) << c.name;
      EXPECT_TRUE(window.boxes.empty()) << c.name;
      continue;
    }
    EXPECT_FALSE(ok) << c.name;
    ASSERT_EQ(window.boxes.size(), 1u) << c.name;
    EXPECT_EQ(window.boxes[0].text, c.text) << c.name;
    EXPECT_EQ(window.boxes[0].caption, "Ошибка") << c.name;
    if (c.text == stopped) {
      EXPECT_EQ(window.CountLogged(stopped), 1) << c.name;
    }
  }
}

TEST_F(StandInProcess, MessagesStayQuietInSilentMode) {
  Use(StandFault::kNoOk);
  stand.SetMode(1);
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(stand.SetR(125.8));
  // The first call fails after sending, this one on its value before sending; both must stay
  // quiet.
  EXPECT_FALSE(stand.SetR(100.0));
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_TRUE(window.logs.empty());
}

TEST_F(StandInProcess, SearchProbesWithTheSmallestResistance) {
  // Search connects by itself, so no Connect is needed before it.
  EXPECT_TRUE(stand.Search());
  EXPECT_EQ(Sent(), std::vector<Bytes>{Cmd({'W', 'd', 0})});
  EXPECT_EQ(window.CountLogged("Попытка соединения с ПЛН5"), 1);
  EXPECT_EQ(window.CountLogged("ПЛН5 найден"), 1);
  EXPECT_EQ(window.operations.back(), "Соединение с ПЛН5");
  EXPECT_EQ(port->Baud(), 2400);
  // A second search reconnects the same port.
  EXPECT_TRUE(stand.Search());
  // One probe for each search; a retry would show up as a third command.
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(StandInProcess, SearchFailsOnAWrongSpeed) {
  // Must be set before Search, which opens the port with it. The simulator then recognizes no
  // command, and the stand looks silent.
  stand.m_TransmitChanel.m_BaudRate = 9600;  // the stand hears noise
  EXPECT_FALSE(stand.Search());
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Boxes(kNotFound), 1);
  EXPECT_EQ(window.CountLogged("ПЛН5 найден"), 0);
}

TEST_F(StandInProcess, SearchFailsWithoutAPort) {
  // Without the port object the path cannot be opened, so the failure is reported as a port
  // problem, not as a missing stand.
  port.reset();
  EXPECT_FALSE(stand.Search());
  EXPECT_EQ(Boxes("Последовательный порт не готов!Возможно, он занят другим приложением!"), 1);
}

// The stand answers to the stop token it is given (the run's, which the
// calculator polls too): a stop requested ends its exchange, and stays.
TEST_F(StandInProcess, TheRunsStopStopsTheStand) {
  CancellationSource run;
  stand.SetStopToken(run.Token());
  ASSERT_TRUE(Connect());
  run.Cancel();
  EXPECT_FALSE(stand.SetR(125.8));
  EXPECT_LE(Sent().size(), 1u);  // no further attempt after the stop
  EXPECT_EQ(window.CountLogged("Выполнение прервано пользователем!"), 1);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_FALSE(stand.SetR(141.2)) << "the stop was used up by the first command";
  // Between runs the stand answers to its own stop again.
  stand.ClearStopToken();
  EXPECT_TRUE(stand.SetR(125.8));
}

TEST_F(StandInProcess, VanishedStandFailsWithoutHanging) {
  // This fault lets the pulses be loaded and started, then leaves later commands failing, both a
  // plain SetR and a new Search. The virtual clock lets the timeouts pass at once.
  Use(StandFault::kVanish);
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(stand.SetN(0, 16, 204.8, 409.6));
  ASSERT_TRUE(stand.StartPulses());
  EXPECT_FALSE(stand.SetR(141.2));
  EXPECT_FALSE(stand.Search());
}

}  // namespace
}  // namespace zr3
