// Exchange speed with the simulated calculator on the real clock: register
// reads and hourly-archive reads through the protocol engine, first with the
// calculator in process (in-process HID backend), then over the HID socket of
// a running zr3-sim. A row with the engine wired straight to the calculator
// (no link) shows what the link itself costs. Prints figures, judges nothing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Clock.h"
#include "device/CHeatMeter.h"
#include "links/HidBackend.h"
#include "links/ProtocolEngine.h"
#include "model/DeviceLayouts.h"
#include "sim/Calculator.h"
#include "sim/CalculatorHid.h"
#include "sim/InProcessHid.h"
#include "sim/StandState.h"

extern char** environ;

namespace {

using namespace zr3;
namespace fs = std::filesystem;

constexpr int kSmallReads = 300;    // the version block: 19 registers, one report each way
constexpr int kPortionReads = 200;  // one full read portion: 125 registers, five answer reports
constexpr int kArchiveReads = 200;  // hourly record: request block written, 286 bytes read
constexpr int kPeekTimes = 20;      // without the abort waits, and engine to calculator
constexpr uint32_t kSerial = 10000001;

// Discards what the device reports, keeping the message boxes: a box during a
// measured run means an operation failed and the figure is not an exchange.
class QuietWindow final : public IUserInterface {
 public:
  int Ask(const Question& q) override {
    boxes.push_back(q.caption + ": " + q.text);
    return mb::kIdNo;
  }
  void OnLog(const std::string&) override {}
  void OnProgress(const std::string&) override {}
  void OnStatus(const std::string&) override {}
  void OnOperation(const std::string&) override {}
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  void OnTaskDone(uint32_t) override {}
  std::vector<std::string> boxes;
};

// The real clock, counting the sleeps taken on it (report pauses, a backend
// sleeping while no answer is due). Abort polls wait on their event, not here.
class CountingClock final : public IClock {
 public:
  uint64_t TickMs() override { return RealClock::Instance().TickMs(); }
  SystemTime LocalNow() override { return RealClock::Instance().LocalNow(); }
  void SleepMs(uint32_t ms) override {
    sleptMs += ms;
    RealClock::Instance().SleepMs(ms);
  }
  bool IsVirtual() const override { return false; }
  std::atomic<uint64_t> sleptMs{0};
};
CountingClock g_clock;

// The calculator object of the program, counting its stop polls: on the
// real clock every poll is a 1 ms wait on the stop token. With `peek` a poll
// only looks at the token (to show what the link costs without those waits).
class CountingHeatMeter final : public CHeatMeter {
 public:
  using CHeatMeter::CHeatMeter;
  bool IsAbortRequested() override {
    ++polls;
    if (peek) return IsStopRequested();
    return CHeatMeter::IsAbortRequested();
  }
  uint64_t polls = 0;
  bool peek = false;
};

// An engine owner that hands every request straight to the calculator.
class DirectOwner final : public IProtocolOwner {
 public:
  explicit DirectOwner(sim::Calculator& calc) : calc_(calc) { engine.SetOwner(this); }
  CProtocolEngine engine;

  int SendQueryTo(int, int) override {
    std::vector<uint8_t> answer;
    if (!calc_.HandleFrame(engine.m_Request, engine.m_RequestLength, answer)) return 0;
    if (answer.size() > sizeof engine.m_Answer) return 0;
    std::memcpy(engine.m_Answer, answer.data(), answer.size());
    engine.m_AnswerLength = static_cast<uint16_t>(answer.size());
    return 1;
  }
  int GetProtocol() override { return 0; }
  bool IsAbortRequested() override { return false; }
  void OnBytesReceived(const uint8_t*, size_t) override {}
  void OnBytesTransmitted(const uint8_t*, size_t) override {}
  void Log(const std::string&) override {}
  int Message(const std::string&, const std::string&, unsigned) override { return 0; }
  void OnLinkFailure(const LinkFailure&) override {}

 private:
  sim::Calculator& calc_;
};

struct Row {
  std::string path, operation;
  int count = 0;
  int failed = 0;
  double seconds = 0;
  double pollsPerOp = -1;  // < 0: not counted
  double sleptPerOp = 0;   // ms slept on the clock per operation
};

std::vector<Row> g_rows;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs `op` n times; counts failures (0 returned) and, when given, abort polls.
void Measure(const std::string& path, const std::string& operation, int n,
             const std::function<int()>& op, CountingHeatMeter* dev = nullptr) {
  Row row{path, operation, n};
  const uint64_t polls0 = dev ? dev->polls : 0;
  const uint64_t slept0 = g_clock.sleptMs;
  const double start = Now();
  for (int i = 0; i < n; ++i) row.failed += op() ? 0 : 1;
  row.seconds = Now() - start;
  if (dev) row.pollsPerOp = static_cast<double>(dev->polls - polls0) / n;
  row.sleptPerOp = static_cast<double>(g_clock.sleptMs - slept0) / n;
  g_rows.push_back(row);
}

void PrintTable() {
  std::printf("\n%-30s %-30s %6s %9s %10s %9s %6s %6s %6s\n", "path", "operation", "ops",
              "total, s", "ops/s", "mean, ms", "polls", "slept", "failed");
  for (const Row& r : g_rows) {
    char polls[16] = "-";
    if (r.pollsPerOp >= 0) std::snprintf(polls, sizeof polls, "%.1f", r.pollsPerOp);
    std::printf("%-30s %-30s %6d %9.3f %10.1f %9.3f %6s %6.1f %6d\n", r.path.c_str(),
                r.operation.c_str(), r.count, r.seconds, r.count / r.seconds,
                1000.0 * r.seconds / r.count, polls, r.sleptPerOp, r.failed);
  }
  std::printf(
      "\npolls: stop-token polls per operation; each waits 1 ms on the real clock\n"
      "       (rows marked \"peek\" look at the event without waiting)\n"
      "slept: ms per operation slept on the clock (report pauses, backend waits)\n");
}

void SetUpChannel(CHeatMeter& dev) {
  dev.SetMode(0);
  auto& ch = dev.m_TransmitChanel;
  ch.m_LinkKind = link::kUsbHid;
  ch.m_Protocol = framing::kRtu;
  ch.m_Attempts = 5;
  ch.m_AnswerTimeout = 2;
  ch.m_ByteSize = 8;
  ch.m_BaudRate = 9600;
}

// Sets the device clock one second before a full hour and lets the hour
// close; `hourStart` gets the start of the hour that now has a record.
bool CloseAnHour(CHeatMeter& dev, DeviceImage& img, SystemTime* hourStart) {
  SystemTime at = Clock().LocalNow();
  at.minute = 59;
  at.second = 59;
  at.milliseconds = 0;
  if (!dev.WriteServiceCmd(img, cmd::kSetTime, at)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  *hourStart = at;
  hourStart->minute = 0;
  hourStart->second = 0;
  return true;
}

// Register reads of both sizes over one connected device.
void MeasureReads(const std::string& path, CountingHeatMeter& dev, int times) {
  CProtocolEngine& e = dev.m_ProtocolEngine;
  std::vector<uint8_t> buf(512);
  const int attempts = dev.m_TransmitChanel.m_Attempts;
  const int timeout = dev.m_TransmitChanel.m_AnswerTimeout;
  for (int i = 0; i < 10; ++i) {  // warm-up
    e.ReadRegisters(kVersionRegion.offset, kVersionRegion.length, buf.data(), attempts, timeout);
  }
  Measure(
      path, "read 19 registers (version)", times * kSmallReads,
      [&] {
        return e.ReadRegisters(kVersionRegion.offset, kVersionRegion.length, buf.data(), attempts,
                               timeout)
                   ? 1
                   : 0;
      },
      &dev);
  Measure(
      path, "read 125 registers (current)", times * kPortionReads,
      [&] {
        return e.ReadRegisters(kCurrentFullRegion.offset, 250, buf.data(), attempts, timeout) ? 1
                                                                                              : 0;
      },
      &dev);
}

// Everything over one connected device: reads, then archive records of an
// hour closed for the purpose; then the same with peeking abort polls. False
// when the hour could not be closed (no archive figures).
bool MeasureDevice(const std::string& path, CountingHeatMeter& dev, DeviceImage& img,
                   SystemTime* hour) {
  MeasureReads(path, dev, 1);
  const bool closed = CloseAnHour(dev, img, hour);
  if (!closed) {
    std::fprintf(stderr, "%s: the device clock could not be set; no archive figure\n",
                 path.c_str());
  }
  const RequestBlock request = RequestBlock::Archive(RequestBlock::kHourly, hour->year, hour->month,
                                                     hour->day, hour->hour, 0, 0);
  auto archive = [&] { return dev.ReadArchValues(img, request); };
  if (closed) Measure(path, "hourly archive record", kArchiveReads, archive, &dev);
  // Without the waits an operation is short: more of them for a steady figure.
  dev.peek = true;
  MeasureReads(path + ", peek", dev, kPeekTimes);
  if (closed) {
    Measure(path + ", peek", "hourly archive record", kPeekTimes * kArchiveReads, archive, &dev);
  }
  dev.peek = false;
  return closed;
}

void ReportBoxes(const std::string& path, const QuietWindow& window) {
  for (const auto& b : window.boxes)
    std::fprintf(stderr, "%s: message: %s\n", path.c_str(), b.c_str());
}

void RunDirect() {
  sim::StandState stand;
  stand.Update([](sim::StandOutputs& o) { o.resistanceOhm = 125.8; });
  sim::Calculator calc(sim::CalculatorOptions{}, &stand);
  DirectOwner owner(calc);
  std::vector<uint8_t> buf(512);
  const std::string path = "engine -> calculator";
  Measure(path, "read 19 registers (version)", kPeekTimes * kSmallReads, [&] {
    return owner.engine.ReadRegisters(kVersionRegion.offset, kVersionRegion.length, buf.data(), 1,
                                      2)
               ? 1
               : 0;
  });
  Measure(path, "read 125 registers (current)", kPeekTimes * kPortionReads, [&] {
    return owner.engine.ReadRegisters(kCurrentFullRegion.offset, 250, buf.data(), 1, 2) ? 1 : 0;
  });
}

void RunInProcess() {
  sim::StandState stand;
  stand.Update([](sim::StandOutputs& o) { o.resistanceOhm = 125.8; });
  sim::Calculator calc(sim::CalculatorOptions{}, &stand);
  sim::InProcessHidBackend backend;
  backend.AddDevice("sim:calculator", calc);
  ScopedHidBackend use(backend);
  QuietWindow window;
  const std::string path = "in-process HID";
  {
    CountingHeatMeter dev(&window);
    SetUpChannel(dev);
    DeviceImage img;
    if (dev.m_TransmitChanel.UsbDevice().FindDevices(sim::kCalculatorVendorId,
                                                     sim::kCalculatorProductId,
                                                     sim::kCalculatorManufacturer,
                                                     sim::kCalculatorProduct) != 1 ||
        dev.ConnectAndIdentify(img) != 1) {
      std::fprintf(stderr, "%s: the simulated calculator was not identified\n", path.c_str());
      ReportBoxes(path, window);
      return;
    }
    SystemTime hour;
    ArchiveRecord expected;
    if (MeasureDevice(path, dev, img, &hour) &&
        (!calc.HourlyRecord(hour, &expected) ||
         std::memcmp(expected.data(), img.FullArchive().data(),
                     ArchiveFullLength(img.Firmware())) != 0)) {
      std::fprintf(stderr, "%s: the record read is not the device's record\n", path.c_str());
    }
    dev.Disconnect();
  }
  ReportBoxes(path, window);
}

// zr3-sim next to this program's build folder, or empty.
std::string SimProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path p = self.parent_path() / ".." / "sim" / "zr3-sim";
  return fs::exists(p, ec) ? fs::weakly_canonical(p, ec).string() : std::string();
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Stops the program with SIGTERM; SIGKILL if it has not ended within 10 s.
// Returns its exit status text.
std::string Stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  for (int waited = 0; waited < 10000; waited += 20) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
      return "signal " + std::to_string(WTERMSIG(status));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return "killed after 10 s";
}

void RunSocket() {
  const std::string path = "socket to zr3-sim";
  const std::string program = SimProgram();
  if (program.empty()) {
    std::fprintf(stderr, "%s: zr3-sim not found next to this program (build the zr3-sim target)\n",
                 path.c_str());
    return;
  }
  char tmpl[] = "/tmp/bench_exchange.XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::fprintf(stderr, "%s: no temporary folder\n", path.c_str());
    return;
  }
  const fs::path dir = tmpl;
  const fs::path hidDir = dir / "hid";
  const fs::path socket = hidDir / ("zr3-" + std::to_string(kSerial) + ".sock");
  const pid_t pid = Spawn(program, {"--hid-dir", hidDir.string(), "--stand-link",
                                    (dir / "pln5").string(), "--serial", std::to_string(kSerial)});
  if (pid <= 0) {
    std::fprintf(stderr, "%s: %s did not start\n", path.c_str(), program.c_str());
  } else {
    std::error_code ec;
    for (int waited = 0; waited < 10000 && !fs::is_socket(socket, ec); waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::is_socket(socket, ec)) {
      std::fprintf(stderr, "%s: no device socket at %s\n", path.c_str(), socket.c_str());
    } else {
      const std::unique_ptr<IHidBackend> sockets = MakeSocketHidBackend(hidDir.string());
      QuietWindow window;
      {
        CountingHeatMeter dev(&window);
        SetUpChannel(dev);
        dev.m_TransmitChanel.m_HidBackend = sockets.get();
        DeviceImage img;
        if (dev.m_TransmitChanel.UsbDevice().FindDevices(sim::kCalculatorVendorId,
                                                         sim::kCalculatorProductId,
                                                         sim::kCalculatorManufacturer,
                                                         sim::kCalculatorProduct) < 1 ||
            dev.ConnectAndIdentify(img) != 1) {
          std::fprintf(stderr, "%s: the simulated calculator was not identified\n", path.c_str());
        } else {
          SystemTime hour;
          MeasureDevice(path, dev, img, &hour);
          dev.Disconnect();
        }
      }
      ReportBoxes(path, window);
    }
    std::printf("zr3-sim stopped with SIGTERM: %s\n", Stop(pid).c_str());
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

int main() {
  if (Clock().IsVirtual()) {
    std::fprintf(stderr, "the real clock is needed\n");
    return 1;
  }
  ScopedClock counting(g_clock);
  const double start = Now();
  RunDirect();
  RunInProcess();
  RunSocket();
  PrintTable();
  std::printf("whole run: %.1f s\n", Now() - start);
  return 0;
}
