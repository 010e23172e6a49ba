// The serial port over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "LinkTestSupport.h"
#include "app/ProfileStore.h"
#include "links/CTransmitChanel.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

constexpr int kPortNo = 11;

class SerialPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slavePath_ = name;
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    const std::string path = slavePath_;
    SetSerialPathResolver([path](int n) {
      return n == kPortNo ? path : std::string("/nonexistent/zr3-tty") + std::to_string(n);
    });
    auto& ch = stand_.m_TransmitChanel;
    ch.m_LinkKind = link::kSerial;
    ch.m_SerialPortNumber = kPortNo;
    ch.m_BaudRate = 2400;
    ch.m_ByteSize = 8;
    ch.m_Protocol = framing::kRaw;
    ch.m_RawGapEnable = 1;
    ch.m_RawGap = 500;
  }
  void TearDown() override {
    stand_.m_TransmitChanel.Disconnect();
    if (master_ >= 0) close(master_);
    close(slave_);
    SetSerialPathResolver({});
  }
  void MasterWrite(const std::string& s) {
    ASSERT_EQ(write(master_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  std::string MasterReadAll() {
    std::string out;
    char buf[256];
    for (;;) {
      const int fl = fcntl(master_, F_GETFL);
      fcntl(master_, F_SETFL, fl | O_NONBLOCK);
      const ssize_t n = read(master_, buf, sizeof buf);
      fcntl(master_, F_SETFL, fl);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  std::string Read(uint32_t timeoutMs, int* result) {
    uint8_t dest[kMaxFrame];
    uint16_t len = 0;
    *result = stand_.m_TransmitChanel.ReadData(dest, sizeof dest, &len, timeoutMs);
    return std::string(reinterpret_cast<char*>(dest), len);
  }

  int master_ = -1, slave_ = -1;
  std::string slavePath_;
  test::TestDevice stand_{true};
};

void SleepRealMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST_F(SerialPtyTest, GapDecidesWhereAnAnswerEnds) {
  ASSERT_TRUE(stand_.m_TransmitChanel.Connect());
  auto& port = stand_.m_TransmitChanel.SerialPort();
  EXPECT_EQ(port.AppliedReadInterval(), 500);
  EXPECT_EQ(port.AppliedReadTotalConstant(), 501);

  const std::string cmd = "SetR 125.8\r\n";
  ASSERT_TRUE(stand_.m_TransmitChanel.WriteData(reinterpret_cast<const uint8_t*>(cmd.data()),
                                                static_cast<uint16_t>(cmd.size())));
  EXPECT_EQ(MasterReadAll(), cmd);
  EXPECT_EQ(stand_.logs.back().rfind("ПЛН5(0012) COM11 Out ->: ", 0), 0u) << stand_.logs.back();

  // Pieces well under the gap apart: one read.
  std::thread close([this] {
    MasterWrite("SetR");
    SleepRealMs(120);
    MasterWrite(" 125.8");
    SleepRealMs(120);
    MasterWrite("\r\nOk\r\n");
  });
  int r;
  // The line echoes the command before the answer; the echo is dropped.
  EXPECT_EQ(Read(5000, &r), "Ok\r\n");
  EXPECT_EQ(r, rd::kFrame);
  close.join();
  ASSERT_EQ(stand_.received.size(), 1u);
  EXPECT_EQ(stand_.received[0].size(), 16u);

  // A pause longer than the gap: two reads.
  std::thread apart([this] {
    MasterWrite("Ok");
    SleepRealMs(900);
    MasterWrite("\r\n");
  });
  EXPECT_EQ(Read(5000, &r), "Ok");
  EXPECT_EQ(Read(5000, &r), "\r\n");
  apart.join();
}

TEST_F(SerialPtyTest, ReadTimeoutsAndLineErrors) {
  ASSERT_TRUE(stand_.m_TransmitChanel.Connect());
  int r;
  EXPECT_EQ(Read(0, &r), "");
  EXPECT_EQ(r, rd::kTimeout);
  EXPECT_EQ(Read(300, &r), "");
  EXPECT_EQ(r, rd::kTimeout);

  // The other end goes away: an error, not a hang.
  close(master_);
  master_ = -1;
  EXPECT_EQ(Read(2000, &r), "");
  EXPECT_EQ(r, rd::kFailure);
  ASSERT_FALSE(stand_.messages.empty());
  EXPECT_EQ(stand_.messages.back().text, "Ошибка выполнения ReadFile (код 5)!");
}

TEST_F(SerialPtyTest, LineSettingsAppliedOnlyWhenChanged) {
  ASSERT_TRUE(stand_.m_TransmitChanel.Connect());
  auto& port = stand_.m_TransmitChanel.SerialPort();
  EXPECT_EQ(port.LineApplications(), 1);
  EXPECT_EQ(port.SetLine(2400, 8, 0, 0), 0);
  EXPECT_EQ(port.LineApplications(), 1);
  termios t{};
  tcgetattr(slave_, &t);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);

  port.Close();
  EXPECT_TRUE(stand_.Logged("Закрытие СОМ-порта!"));
  ASSERT_EQ(port.Open(kPortNo), 0);
  EXPECT_EQ(port.AppliedBaud(), -1);
  EXPECT_EQ(port.SetLine(2400, 8, 0, 0), 0);
  EXPECT_EQ(port.LineApplications(), 1);
  EXPECT_EQ(port.SetLine(9600, 7, 2, 2), 0);
  EXPECT_EQ(port.LineApplications(), 2);
  tcgetattr(slave_, &t);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  // (A pty keeps no character size or parity, so only the speed shows.)

  // A byte size the port cannot take is reported and the channel closes again.
  port.Close();
  stand_.m_TransmitChanel.m_ByteSize = 0;
  EXPECT_FALSE(stand_.m_TransmitChanel.Connect());
  EXPECT_FALSE(port.IsOpen());

  // Modem mode and no raw gap use the short gaps.
  stand_.m_TransmitChanel.m_ByteSize = 8;
  ASSERT_TRUE(stand_.m_TransmitChanel.Connect());
  stand_.m_TransmitChanel.m_RawGapEnable = 0;
  port.ApplyReadTimeouts();
  EXPECT_EQ(port.AppliedReadInterval(), 5);
  EXPECT_EQ(port.AppliedReadTotalConstant(), 6);
  port.SetModemMode(1);
  port.ApplyReadTimeouts();
  EXPECT_EQ(port.AppliedReadInterval(), 50);
  EXPECT_EQ(port.AppliedReadTotalConstant(), 51);
}

TEST_F(SerialPtyTest, MissingOrBusyPortFailsAfterFiveAttempts) {
  VirtualClock clock;
  ScopedClock scoped(clock);
  auto& ch = stand_.m_TransmitChanel;
  ch.m_SerialPortNumber = 12;
  int detail = -1;
  EXPECT_FALSE(ch.Connect(&detail));
  EXPECT_EQ(detail, 1);
  EXPECT_EQ(clock.SleptMs(), 2500u);
  EXPECT_TRUE(stand_.Logged("Открытие канала связи"));
  EXPECT_TRUE(stand_.Logged("Попытка открытия СОМ12!"));
  ASSERT_EQ(stand_.messages.size(), 1u);
  EXPECT_EQ(stand_.messages[0].text,
            "Последовательный порт не готов!Возможно, он занят другим приложением!");
  EXPECT_EQ(stand_.messages[0].code, LinkError::kPortNotReady);
  EXPECT_TRUE(stand_.Logged(stand_.messages[0].text));

  // Ports are not shared.
  ch.m_SerialPortNumber = kPortNo;
  ASSERT_TRUE(ch.Connect());
  EXPECT_TRUE(stand_.Logged("Успешно!"));
  test::TestDevice other(true);
  other.m_TransmitChanel.m_LinkKind = link::kSerial;
  other.m_TransmitChanel.m_SerialPortNumber = kPortNo;
  other.m_TransmitChanel.m_ByteSize = 8;
  EXPECT_FALSE(other.m_TransmitChanel.Connect());
  EXPECT_EQ(other.MessageTexts().back(),
            "Последовательный порт не готов!Возможно, он занят другим приложением!");
  EXPECT_FALSE(CCommPortClass::Probe(kPortNo));  // busy
  ch.Disconnect();
  EXPECT_TRUE(CCommPortClass::Probe(kPortNo));
  EXPECT_FALSE(CCommPortClass::Probe(12));
  EXPECT_TRUE(other.m_TransmitChanel.Connect());
}

// The cache of applied line settings holds only what the device accepted: a
// refused setting is tried again on the next call (and reported again), and
// the settings that worked before are applied again after a refusal.
TEST_F(SerialPtyTest, SetLineAfterAFailedSetLineTouchesThePortAgain) {
  ASSERT_TRUE(stand_.m_TransmitChanel.Connect());
  auto& port = stand_.m_TransmitChanel.SerialPort();
  ASSERT_EQ(port.LineApplications(), 1);
  stand_.messages.clear();
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(port.SetLine(5000000, 8, 0, 0), 4);  // above any speed a port takes
    EXPECT_EQ(port.LineApplications(), 1 + call);
    EXPECT_EQ(stand_.messages.size(), static_cast<size_t>(call));
    EXPECT_EQ(port.AppliedBaud(), -1);
  }
  termios t{};
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);  // someone else changed the speed meanwhile
  EXPECT_EQ(port.SetLine(2400, 8, 0, 0), 0);
  EXPECT_EQ(port.LineApplications(), 4);
  tcgetattr(slave_, &t);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_EQ(port.AppliedBaud(), 2400);
}

// Another process holds the port, by its lock or by the exclusive mode it set:
// opening and probing refuse it without changing anything of its settings,
// and opening says the port is busy.
TEST_F(SerialPtyTest, PortHeldByAnotherProcessIsLeftAsItIs) {
  struct Case {
    const char* name;
    bool lock, exclusive;
  } cases[] = {{"advisory lock", true, false}, {"exclusive mode", false, true}};
  VirtualClock clock;
  ScopedClock scoped(clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The other program: opens the port its way and holds it.
      const int fd = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
      termios own{};
      tcgetattr(fd, &own);
      cfsetospeed(&own, B9600);
      cfsetispeed(&own, B9600);
      own.c_lflag |= ICANON | ECHO;
      tcsetattr(fd, TCSANOW, &own);
      if (c.lock) flock(fd, LOCK_EX);
      if (c.exclusive) ioctl(fd, TIOCEXCL);
      const char b = 1;
      (void)!write(ready[1], &b, 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char b;
    ASSERT_EQ(read(ready[0], &b, 1), 1);
    close(ready[0]);
    termios before{};
    ASSERT_EQ(tcgetattr(slave_, &before), 0);

    EXPECT_FALSE(CCommPortClass::Probe(kPortNo));
    stand_.messages.clear();
    EXPECT_FALSE(stand_.m_TransmitChanel.Connect());
    ASSERT_FALSE(stand_.messages.empty());
    EXPECT_EQ(stand_.messages.back().text,
              "Последовательный порт не готов!Возможно, он занят другим приложением!");
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ioctl(slave_, TIOCNXCL);  // the mode outlives the holder while our end stays open
    // Free again: probing leaves the settings alone, opening takes the port.
    EXPECT_TRUE(CCommPortClass::Probe(kPortNo));
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_TRUE(stand_.m_TransmitChanel.Connect());
    stand_.m_TransmitChanel.Disconnect();
  }
}

TEST(SerialPortPaths, SettingsLookupThenDefault) {
  EXPECT_EQ(DefaultSerialPortPath(1), "/dev/ttyS0");
  test::TempDir dir;
  const auto saved = AppProfile().Path();
  AppProfile().SetPath(dir / "settings.ini");
  ASSERT_TRUE(AppProfile().WriteString("Settings\\Ports", "COM5", "/tmp/zr3-stand"));
  EXPECT_EQ(ResolveSerialPortPath(5), "/tmp/zr3-stand");
  EXPECT_EQ(ResolveSerialPortPath(4), "/dev/ttyS3");
  AppProfile().SetPath(saved);
  SetSerialPortsLookup([](const std::string& key) {
    return key == "COM3" ? std::string("/dev/ttyUSB0") : std::string();
  });
  EXPECT_EQ(ResolveSerialPortPath(3), "/dev/ttyUSB0");
  EXPECT_EQ(ResolveSerialPortPath(4), "/dev/ttyS3");
  SetSerialPortsLookup({});
  EXPECT_EQ(ResolveSerialPortPath(3), "/dev/ttyS2");
}

}  // namespace
}  // namespace zr3
