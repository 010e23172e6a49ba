#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/Clock.h"
#include "devices/CDevice.h"

// The part both device objects share: mode flags, logging, messages and the
// exchange hook the links call for every block.
namespace zr3 {
namespace {

struct LampWindow : IUserInterface {
  int Ask(const Question&) override { return mb::kIdOk; }
  void OnLog(const std::string&) override {}
  void OnProgress(const std::string& t) override { progress.push_back(t); }
  void OnStatus(const std::string&) override {}
  void OnOperation(const std::string&) override {}
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  void OnTaskDone(uint32_t) override {}
  void OnLamp(Lamp lamp) override { lamps.push_back(lamp); }
  std::vector<std::string> progress;
  std::vector<Lamp> lamps;
};

// The base with logs and messages recorded (the base's own Log and Message
// are covered by the worker tests through a real observer).
class RecordingDevice : public CDevice {
 public:
  struct Msg {
    std::string text, caption;
    unsigned style;
  };
  explicit RecordingDevice(bool stand = false) : CDevice(stand) { SetMode(0); }
  int SendQueryTo(int, int) override { return 0; }
  bool IsAbortRequested() override { return false; }
  void Log(const std::string& t) override { logs.push_back(t); }
  int Message(const std::string& t, const std::string& c, unsigned s) override {
    messages.push_back({t, c, s});
    return 0;
  }
  std::vector<std::string> logs;
  std::vector<Msg> messages;
};

TEST(ExchangeLine, HookLogsLampsAndClearsProgress) {
  VirtualClock clock(SystemTime{2026, 3, 2, 9, 14, 41, 59, 250});
  ScopedClock scoped(clock);
  LampWindow window;
  RecordingDevice calc;
  calc.m_OwnerWindow = &window;
  calc.m_TransmitChanel.m_LinkKind = link::kUsbHid;
  const uint8_t b[] = {0x3F, 0xFF};
  calc.OnBytesTransmitted(b, 2);
  calc.OnBytesReceived(b, 2);
  ASSERT_EQ(calc.logs.size(), 2u);
  EXPECT_EQ(calc.logs[0], "Прибор(0002) USB Out ->: 41 мин. :59 с. :250 мс==>>  3F FF  ");
  EXPECT_EQ(calc.logs[1], "Прибор(0002) USB In  ->: 41 мин. :59 с. :250 мс==>>  3F FF  ");
  EXPECT_EQ(window.lamps, (std::vector<Lamp>{Lamp::kDeviceTransmit, Lamp::kDeviceReceive}));
  EXPECT_EQ(window.progress, std::vector<std::string>{""});

  RecordingDevice stand(true);
  stand.m_OwnerWindow = &window;
  stand.m_TransmitChanel.m_LinkKind = link::kSerial;
  window.lamps.clear();
  stand.OnBytesReceived(b, 1);
  stand.OnBytesTransmitted(b, 1);
  EXPECT_EQ(window.lamps, (std::vector<Lamp>{Lamp::kStandReceive, Lamp::kStandTransmit}));
  stand.m_StatusFlag = 0;  // no lamps without the status flag
  stand.m_TransmitChanel.m_LinkKind = 9;
  window.lamps.clear();
  stand.OnBytesTransmitted(b, 1);
  EXPECT_TRUE(window.lamps.empty());
  ASSERT_EQ(stand.messages.size(), 1u);
  EXPECT_EQ(stand.messages[0].text, "Ошибка выполнения CPln5::MyOnCharsTransmitted!");
  EXPECT_EQ(stand.messages[0].caption, "Информация");
  EXPECT_EQ(stand.messages[0].style, mb::kInformation);
  // The line still goes out, with an empty header.
  EXPECT_EQ(stand.logs.back(), "ПЛН5 ->: 41 мин. :59 с. :250 мс==>>  3F  ");
}

TEST(DeviceMode, InteractiveAndSilent) {
  RecordingDevice d;
  d.SetMode(1);
  EXPECT_EQ(d.m_MonitorFlag + d.m_MessageFlag + d.m_StatusFlag + d.m_InfoFlag + d.m_LogToFile, 0);
  d.m_LogToFile = 1;
  d.SetMode(0);
  EXPECT_EQ(d.m_MonitorFlag + d.m_MessageFlag + d.m_StatusFlag + d.m_InfoFlag, 4);
  EXPECT_EQ(d.m_LogToFile, 0);
  EXPECT_EQ(d.m_LogFile, nullptr);
  // The base wires the channel to its owner.
  EXPECT_EQ(d.m_TransmitChanel.Owner(), static_cast<ILinkOwner*>(&d));
}

// What the operator sees of a link layer's failure is the device's choice:
// the links hand up a code and a text, and the device shows the text in the
// box of the code's kind (the texts and boxes every link showed before).
struct AskedWindow : IUserInterface {
  int Ask(const Question& q) override {
    questions.push_back(q);
    return mb::kIdOk;
  }
  void OnLog(const std::string& line) override { lines.push_back(line); }
  void OnProgress(const std::string&) override {}
  void OnStatus(const std::string&) override {}
  void OnOperation(const std::string&) override {}
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  std::vector<Question> questions;
  std::vector<std::string> lines;
};

class ShowingDevice : public CDevice {
 public:
  ShowingDevice() : CDevice(false) { SetMode(0); }
  int SendQueryTo(int, int) override { return 0; }
  bool IsAbortRequested() override { return false; }
};

TEST(LinkFailures, TheDeviceShowsEachKindInItsBox) {
  struct Case {
    LinkError code;
    const char* caption;
    unsigned style;
  } cases[] = {
      {LinkError::kChannelConnect, "Информация", mb::kInformation},
      {LinkError::kChannelFraming, "Информация", mb::kInformation},
      {LinkError::kPortNotReady, "Информация", mb::kInformation},
      {LinkError::kPortRead, "Информация", mb::kInformation},
      {LinkError::kHidOpen, "Информация", mb::kInformation},
      {LinkError::kSocket, "Информация", mb::kInformation},
      {LinkError::kMapFileWriteOverflow, "Информация", mb::kInformation},
      {LinkError::kModemLineLoss, "Информация", mb::kInformation},
      {LinkError::kModem, "Информация", mb::kExclamation},
      {LinkError::kDeviceException, "Информация", mb::kExclamation},
      {LinkError::kBadAnswer, "Информация", mb::kExclamation},
      {LinkError::kNoAnswer, "Ошибка", mb::kExclamation},
  };
  AskedWindow window;
  ShowingDevice dev;
  dev.m_OwnerWindow = &window;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    window.questions.clear();
    dev.OnLinkFailure({c.code, "Текст сбоя!"});
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_EQ(window.questions[0].text, "Текст сбоя!");
    EXPECT_EQ(window.questions[0].caption, c.caption);
    EXPECT_EQ(window.questions[0].style, c.style);
  }
  // A silent device shows nothing.
  window.questions.clear();
  dev.SetMode(1);
  dev.OnLinkFailure({LinkError::kNoAnswer, "Прибор не отвечает на запросы. Выполнено 3 попыток!"});
  EXPECT_TRUE(window.questions.empty());
}

// Through the real channel: an unknown link kind fails its connection; the
// monitor has the line before the operator sees the box.
TEST(LinkFailures, TheChannelsFailureIsLoggedThenShown) {
  AskedWindow window;
  ShowingDevice dev;
  dev.m_OwnerWindow = &window;
  dev.m_TransmitChanel.m_LinkKind = 9;
  EXPECT_FALSE(dev.m_TransmitChanel.Connect());
  ASSERT_FALSE(window.questions.empty());
  const Question& q = window.questions.back();
  EXPECT_EQ(q.caption, "Информация");
  EXPECT_EQ(q.style, mb::kInformation);
  ASSERT_FALSE(window.lines.empty());
  EXPECT_EQ(window.lines.back(), q.text + "\r\n");
}

}  // namespace
}  // namespace zr3
