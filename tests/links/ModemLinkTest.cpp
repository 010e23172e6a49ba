// The modem link against the modem simulator on a real pseudo-terminal, in
// real time: finding the modem across the speeds, the three modem types,
// dialling and its results, data mode with the line-loss messages, back to
// command mode and hang-up.
#include <gtest/gtest.h>

#include <mutex>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "LinkTestSupport.h"
#include "links/CTransmitChanel.h"
#include "links/ModemLink.h"
#include "sim/ModemSimulator.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

using sim::DialOutcome;
using test::Bytes;

// The one port number that the rig's resolver maps to the simulator. Any other number resolves to
// a path under /nonexistent, which is how a test gets a port that cannot be opened.
constexpr int kPortNo = 3;

class ModemRig {
 public:
  explicit ModemRig(sim::ModemOptions options = {}) : modem(std::move(options)), server(&modem) {
    std::string error;
    started = server.Start(link.string(), &error);
    EXPECT_TRUE(started) << error;
    const std::string path = link.string();
    SetSerialPathResolver(
        [path](int n) { return n == kPortNo ? path : "/nonexistent/tty" + std::to_string(n); });
    auto& ch = dev.m_TransmitChanel;
    ch.m_LinkKind = link::kModem;
    ch.m_SerialPortNumber = kPortNo;
    ch.m_Protocol = framing::kRtu;
    ch.m_PhoneNumber = "5551234";
    ch.m_ConnectWait = 3;
  }
  ~ModemRig() {
    dev.m_TransmitChanel.Disconnect();
    server.Stop();
    SetSerialPathResolver({});
  }
  CTransmitChanel& ch() { return dev.m_TransmitChanel; }
  ModemDialogue& Dialogue() { return dynamic_cast<ModemLink&>(*ch().Link()).Dialogue(); }
  bool Boxed(const std::string& text) const {
    for (const auto& m : dev.messages)
      if (m.text == text) return true;
    return false;
  }
  bool Logged(const std::string& text) const { return dev.Logged(text); }
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& l : dev.logs) n += l == text;
    return n;
  }

  // Declaration order is also construction order: link is built from dir, and server takes the
  // address of modem, so each must come after what it uses.
  test::TempDir dir;
  std::filesystem::path link = dir / "modem";
  sim::ModemSimulator modem;
  sim::PtyModemServer server;
  bool started = false;
  test::TestDevice dev;
};

// --- Connect: initialisation and dialling, every branch ------------------------------

struct DialCase {
  const char* name;
  sim::ModemOptions modem;
  // 0 sends the fixed GSM sequence, 1 dials at once with no initialisation, 2 sends initCommand
  // between two "AT" checks. The table uses 5 as a type the link does not know.
  int modemType;
  std::string initCommand;
  // 1 dials with "ATDT", 0 with "ATDP".
  int toneDialling;
  bool connects;
  // Expected detail from Connect: 0 connected, 1 failed before dialling, 2 busy, 3 no dial tone, 4
  // no carrier, 5 no usable answer to the dial command.
  int detail;
  std::vector<std::string> commands;  // what the modem received, in order
  std::vector<std::string> boxes;     // shown to the operator, in order
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure reports
// instead of the raw bytes of the struct.
void PrintTo(const DialCase& c, std::ostream* os) { *os << c.name; }

sim::ModemOptions Modem(DialOutcome dial, bool echo = true, bool verbose = true) {
  sim::ModemOptions o;
  o.dial = dial;
  o.echo = echo;
  o.verbose = verbose;
  return o;
}

// The last entry is built from the phone number set in ModemRig, with tone dialling. Changing that
// number means changing this list and the literal "ATD..." strings in the table below.
const std::vector<std::string> kGsmCommands = {"AT", "ATZ", "ATE0", "ATV1", "ATDT5551234"};

class Dialling : public ::testing::TestWithParam<DialCase> {};

TEST_P(Dialling, ConnectEndsAsTheModemAnswers) {
  const DialCase& c = GetParam();
  ModemRig rig(c.modem);
  ASSERT_TRUE(rig.started);
  rig.ch().m_ModemType = c.modemType;
  rig.ch().m_ModemInitCommand = c.initCommand;
  rig.ch().m_ToneDialling = c.toneDialling;
  int detail = -1;
  EXPECT_EQ(rig.ch().Connect(&detail), c.connects);
  EXPECT_EQ(detail, c.detail);
  EXPECT_EQ(rig.modem.Commands(), c.commands);
  EXPECT_EQ(rig.dev.MessageTexts(), c.boxes);
  for (const auto& m : rig.dev.messages) EXPECT_EQ(m.code, LinkError::kModem) << m.text;
  EXPECT_EQ(rig.ch().m_ModemConnected, c.connects ? 1 : 0);
  if (c.connects) EXPECT_TRUE(rig.modem.Online());
  // Framing and port mode are back as they were.
  EXPECT_EQ(rig.ch().m_Protocol, framing::kRtu);
  EXPECT_EQ(rig.ch().SerialPort().ModemMode(), 0);
  EXPECT_EQ(rig.ch().SerialPort().IsOpen(), c.connects);
}

INSTANTIATE_TEST_SUITE_P(
    ModemLink, Dialling,
    ::testing::Values(
        DialCase{
            "gsm_echo_verbose", Modem(DialOutcome::kConnect), 0, "", 1, true, 0, kGsmCommands, {}},
        DialCase{"gsm_no_echo",
                 Modem(DialOutcome::kConnect, false),
                 0,
                 "",
                 1,
                 true,
                 0,
                 kGsmCommands,
                 {}},
        DialCase{"gsm_numeric_answers",
                 Modem(DialOutcome::kConnect, true, false),
                 0,
                 "",
                 1,
                 true,
                 0,
                 kGsmCommands,
                 {}},
        DialCase{"busy",
                 Modem(DialOutcome::kBusy),
                 0,
                 "",
                 1,
                 false,
                 2,
                 kGsmCommands,
                 {"Линия занята!", "Операция завершена не успешно!"}},
        DialCase{"no_dialtone",
                 Modem(DialOutcome::kNoDialTone),
                 0,
                 "",
                 1,
                 false,
                 3,
                 kGsmCommands,
                 {"Нет гудка в линии!", "Операция завершена не успешно!"}},
        DialCase{"no_carrier",
                 Modem(DialOutcome::kNoCarrier),
                 0,
                 "",
                 1,
                 false,
                 4,
                 kGsmCommands,
                 {"Нет несущей!", "Операция завершена не успешно!"}},
        DialCase{"no_answer",
                 Modem(DialOutcome::kNoAnswer),
                 0,
                 "",
                 1,
                 false,
                 5,
                 kGsmCommands,
                 {"При выполнении возникла ошибка", "Операция завершена не успешно!"}},
        // A modem still set to numeric answers never says "CONNECT" in words.
        DialCase{"wired_numeric",
                 Modem(DialOutcome::kConnect, true, false),
                 1,
                 "",
                 1,
                 false,
                 5,
                 {"ATDT5551234"},
                 {"При выполнении возникла ошибка", "Операция завершена не успешно!"}},
        DialCase{
            "wired_pulse", Modem(DialOutcome::kConnect), 1, "", 0, true, 0, {"ATDP5551234"}, {}},
        DialCase{"user_defined",
                 Modem(DialOutcome::kConnect),
                 2,
                 "AT&F&C1\r\n",
                 1,
                 true,
                 0,
                 {"AT", "AT&F&C1", "AT", "ATE0", "ATV1", "ATDT5551234"},
                 {}},
        DialCase{
            "user_defined_refused",
            Modem(DialOutcome::kConnect),
            2,
            "ATJ9",
            1,
            false,
            1,
            {"AT", "ATJ9"},
            {"При выполнении команды \"ATJ9\" возникла ошибка! Модем выдал сообщение \"ERROR\".\r\n"
             "Операция будет прекращена!",
             "Операция завершена не успешно!"}},
        DialCase{"unknown_type",
                 Modem(DialOutcome::kConnect),
                 5,
                 "",
                 1,
                 false,
                 1,
                 {},
                 {"Ошибка выполнения при инициализации модема (неизвестный тип модема)"}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(ModemLink, ModemAnsweringOnlyAt19200IsFoundOnTheFourthSpeed) {
  sim::ModemOptions o;
  o.speeds = {19200};
  ModemRig rig(o);
  ASSERT_TRUE(rig.started);
  ASSERT_TRUE(rig.ch().Connect()) << ::testing::PrintToString(rig.dev.MessageTexts());
  std::vector<std::string> searched;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  for (const auto& l : rig.dev.logs)
    if (l.rfind("Поиск модема на скорости ", 0) == 0) searched.push_back(l);
  // 115200 appears twice because the search tries the current speed first and then walks the list
  // from its start: 9600, 115200, 19200. The modem answers on the fourth try and the search goes
  // no further.
  EXPECT_EQ(searched, (std::vector<std::string>{"Поиск модема на скорости 115200 бит/сек.",
                                                "Поиск модема на скорости 9600 бит/сек.",
                                                "Поиск модема на скорости 115200 бит/сек.",
                                                "Поиск модема на скорости 19200 бит/сек."}));
  EXPECT_EQ(rig.ch().SerialPort().AppliedBaud(), 19200);
  EXPECT_EQ(rig.Count("Операция завершена успешно!"), 1);
}

TEST(ModemLink, NoModemOnThePortAfterEverySpeed) {
  sim::ModemOptions o;
  o.speeds = {300};  // never one of the list
  ModemRig rig(o);
  ASSERT_TRUE(rig.started);
  int detail = -1;
  EXPECT_FALSE(rig.ch().Connect(&detail));
  EXPECT_EQ(detail, 1);
  int speeds = 0;
  for (const auto& l : rig.dev.logs) speeds += l.rfind("Поиск модема на скорости ", 0) == 0;
  EXPECT_EQ(speeds, 11);  // the current one and the ten of the list (14400 and 56000 too)
  EXPECT_TRUE(rig.Logged("Поиск модема на скорости 56000 бит/сек."));
  EXPECT_EQ(rig.dev.MessageTexts(),
            (std::vector<std::string>{
                "Модем не отвечает! Проверьте правильность подключения модема и "
                "номер указанного СОМ-порта!"}));
  EXPECT_TRUE(rig.Logged("Операция завершена НЕ успешно!"));
  EXPECT_TRUE(rig.modem.Commands().empty());
}

TEST(ModemLink, PortThatDoesNotOpen) {
  ModemRig rig;
  rig.ch().m_SerialPortNumber = kPortNo + 1;
  int detail = -1;
  EXPECT_FALSE(rig.ch().Connect(&detail));
  EXPECT_EQ(detail, 1);
  EXPECT_EQ(rig.dev.MessageTexts(),
            std::vector<std::string>{
                "Последовательный порт не готов!Возможно, он занят другим приложением!"});
  EXPECT_EQ(rig.ch().SerialPort().ModemMode(), 0);
}

// --- the answer reading -------------------------------------------------------------

TEST(ModemLink, EchoIsNotMistakenForTheAnswer) {
  ModemRig rig;  // echoes
  ASSERT_TRUE(rig.started);
  ModemDialogue& d = rig.Dialogue();
  ASSERT_EQ(rig.ch().SerialPort().Open(kPortNo), 0);
  ASSERT_EQ(rig.ch().SerialPort().SetLine(115200, 8, 0, 0), 0);
  // "ATJ0\r" ends like the numeric OK; only what follows the echo counts.
  std::string answer;
  ASSERT_EQ(d.SendCommand("ATJ0\r", 0), 0);
  EXPECT_EQ(d.WaitAnswer("ATJ0\r", modem::kOk, modem::kOkNumeric, 1500, &answer, nullptr),
            modem::kModemError);
  EXPECT_EQ(answer, "\r\nERROR\r\n");
  EXPECT_TRUE(rig.Logged("Модем выдал сообщение об ошибке: \"ERROR\""));
  // A command sent a character at a time with a pause is answered the same.
  ASSERT_EQ(d.SendCommand("AT\r", 5), 0);
  EXPECT_EQ(d.WaitAnswer("AT\r", modem::kOk, modem::kOkNumeric, 1500, &answer, nullptr),
            modem::kAnswered);
  EXPECT_TRUE(rig.Logged("Ответ получен: \"OK\""));
  EXPECT_TRUE(rig.Logged("Посылка команды: \"AT\""));
  // Nothing to wait for.
  EXPECT_EQ(d.WaitAnswer("ATX\r", modem::kOk, "", 200, &answer, nullptr), modem::kNoAnswer);
  EXPECT_TRUE(rig.Logged("Ответ не получен"));
}

TEST(ModemLink, AbortEndsTheDialWait) {
  sim::ModemOptions o;
  o.dialDelayMs = 60000;  // the call never completes
  ModemRig rig(o);
  ASSERT_TRUE(rig.started);
  rig.ch().m_ConnectWait = 120;
  std::thread stopper([&] {
    // Waits up to 200 * 50 ms = 10 s for the fifth command, which is the dial command in
    // kGsmCommands. Aborting earlier would interrupt the initialisation instead of the dial wait.
    for (int i = 0; i < 200 && rig.modem.Commands().size() < 5; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.dev.abort = true;
  });
  int detail = -1;
  EXPECT_FALSE(rig.ch().Connect(&detail));
  // The thread uses rig by reference, so it must be joined before rig is destroyed.
  stopper.join();
  // An unanswered call also gives detail 5; the log line checked next is what shows that the abort
  // ended the wait.
  EXPECT_EQ(detail, 5);
  EXPECT_TRUE(rig.Logged("Процесс ожидания прерван пользователем"));
  EXPECT_EQ(rig.ch().m_ModemConnected, 0);
}

// --- online: data, line loss, hang-up --------------------------------------------------

const Bytes kRequest = test::WithModbusCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
const Bytes kAnswer = test::WithModbusCrc({0x01, 0x03, 0x02, 0x0A, 0x0B});

// Connected through a GSM modem to a device that answers kRequest.
class Online : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.started);
    rig.modem.SetRemote([this](const uint8_t* d, size_t n, std::vector<uint8_t>* reply) {
      std::lock_guard<std::mutex> lock(answerMutex);
      const Bytes& a = remoteAnswer.empty() ? kAnswer : remoteAnswer;
      if (Bytes(d, d + n) == kRequest) reply->insert(reply->end(), a.begin(), a.end());
    });
    ASSERT_TRUE(rig.ch().Connect()) << ::testing::PrintToString(rig.dev.MessageTexts());
    rig.dev.messages.clear();
  }
  int Exchange(Bytes* frame) {
    if (!rig.ch().WriteData(kRequest.data(), static_cast<uint16_t>(kRequest.size()))) return -1;
    uint8_t dest[kMaxFrame];
    uint16_t len = 0;
    const int r = rig.ch().ReadData(dest, sizeof dest, &len, 2000);
    frame->assign(dest, dest + len);
    return r;
  }
  // What the remote device answers (set by a test, read by the modem's
  // thread): declared before the rig, so it outlives the modem's thread.
  void SetRemoteAnswer(Bytes b) {
    std::lock_guard<std::mutex> lock(answerMutex);
    remoteAnswer = std::move(b);
  }
  std::mutex answerMutex;
  Bytes remoteAnswer;
  ModemRig rig;
};

TEST_F(Online, FramesTravelThroughTheCall) {
  Bytes frame;
  EXPECT_EQ(Exchange(&frame), rd::kFrame);
  EXPECT_EQ(frame, kAnswer);
  EXPECT_TRUE(rig.dev.messages.empty());
}

TEST_F(Online, LineLossMessagesEndTheReadAndTheCall) {
  struct Case {
    const char* keyword;
    const char* text;
  };
  for (const Case& c : {Case{"NO CARRIER", "Нет несущей"}, Case{"NO DIALTONE", "Нет гудка в линии"},
                        Case{"BUSY", "Линия занята"}}) {
    rig.ch().m_ModemConnected = 1;
    rig.dev.messages.clear();
    // The keyword must follow a CR LF to count.
    Bytes answer{'x', 'x'};
    const std::string w = std::string("\r\n") + c.keyword + "\r\n";
    answer.insert(answer.end(), w.begin(), w.end());
    SetRemoteAnswer(std::move(answer));
    Bytes frame;
    EXPECT_EQ(Exchange(&frame), rd::kFailure) << c.keyword;
    EXPECT_EQ(rig.ch().m_ModemConnected, 0) << c.keyword;
    ASSERT_EQ(rig.dev.MessageTexts().size(), 1u) << c.keyword;
    EXPECT_EQ(rig.dev.messages[0].text, std::string("Сообщение от модема: ") + c.text + "\r\n");
    EXPECT_EQ(rig.dev.messages[0].code, LinkError::kModemLineLoss);
  }
  // Without the CR LF in front it is just data: no frame, no loss.
  rig.ch().m_ModemConnected = 1;
  rig.dev.messages.clear();
  SetRemoteAnswer(Bytes{'N', 'O', ' ', 'C', 'A', 'R', 'R', 'I', 'E', 'R', '\r', '\n'});
  Bytes frame;
  EXPECT_EQ(Exchange(&frame), rd::kBad);
  EXPECT_EQ(rig.ch().m_ModemConnected, 1);
}

TEST_F(Online, CarrierLostMidCallLeavesNothingToHangUp) {
  rig.modem.DropCarrier();
  uint8_t dest[64];
  uint16_t len = 0;
  EXPECT_EQ(rig.ch().ReadData(dest, sizeof dest, &len, 2000), rd::kFailure);
  EXPECT_EQ(rig.dev.MessageTexts(),
            std::vector<std::string>{"Сообщение от модема: Нет несущей\r\n"});
  EXPECT_EQ(rig.ch().m_ModemConnected, 0);
  const size_t before = rig.modem.Commands().size();
  EXPECT_TRUE(rig.ch().Disconnect());
  EXPECT_EQ(rig.modem.Commands().size(), before);  // no "+++", no "ATH"
  EXPECT_FALSE(rig.Logged("Команда повесить трубку\r\n"));
  EXPECT_FALSE(rig.ch().SerialPort().IsOpen());
}

// The carrier lost between two exchanges: the message waits in the port and is
// dropped with the other leftovers before the next request, but it still ends the
// call and that request, as it ends a read.
TEST_F(Online, CarrierLostBetweenExchangesEndsTheNextRequest) {
  rig.modem.DropCarrier();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it reach the port
  Bytes frame;
  // Refused before sending (the message was among the leftovers) or at the read.
  const int r = Exchange(&frame);
  EXPECT_TRUE(r == -1 || r == rd::kFailure) << r;
  EXPECT_EQ(rig.dev.MessageTexts(),
            std::vector<std::string>{"Сообщение от модема: Нет несущей\r\n"});
  EXPECT_EQ(rig.ch().m_ModemConnected, 0);
}

TEST_F(Online, DisconnectReturnsToCommandModeAndHangsUp) {
  EXPECT_TRUE(rig.ch().Disconnect());
  EXPECT_TRUE(rig.Logged("Перевод модема в командный режим\r\n"));
  EXPECT_TRUE(rig.Logged("Команда повесить трубку\r\n"));
  EXPECT_EQ(rig.modem.Commands().back(), "ATH");
  EXPECT_FALSE(rig.modem.Connected());
  EXPECT_EQ(rig.ch().m_ModemConnected, 0);
  EXPECT_FALSE(rig.ch().SerialPort().IsOpen());
  // The streamed part is evaluated only when the check fails, so indexing [0] never touches an
  // empty list.
  EXPECT_TRUE(rig.dev.messages.empty()) << rig.dev.MessageTexts()[0];
  EXPECT_TRUE(rig.ch().Disconnect());  // harmless twice
}

}  // namespace
}  // namespace zr3
