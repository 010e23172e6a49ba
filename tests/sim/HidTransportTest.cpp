// The simulated calculator as a HID device: reports and link faults, the
// in-process backend on the virtual clock, and the socket server over a real
// Unix socket with the links' socket backend as the client.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "app/Clock.h"
#include "links/Checksums.h"
#include "links/HidBackend.h"
#include "sim/CalculatorHid.h"
#include "sim/HidSocketServer.h"
#include "sim/InProcessHid.h"
#include "sim/StandState.h"
#include "support/TestSupport.h"
#include "tests/sim/SimHost.h"

namespace zr3::sim {
namespace {

using Report = CalculatorHid::Report;

// Cuts a frame into output reports of 61 payload bytes as the host does.
std::vector<Report> ToReports(const std::vector<uint8_t>& frame) {
  std::vector<Report> out;
  size_t pos = 0;
  // A report with fewer than 61 payload bytes marks the end of a frame. A 70-byte frame becomes 61
  // + 9, and one of exactly 61 bytes is followed by an empty report, without which the receiver
  // could not tell that it is complete.
  while (true) {
    const size_t n = std::min<size_t>(61, frame.size() - pos);
    // Zero-filled, so the bytes behind a short payload are defined.
    Report r{};
    r[0] = 0x3F;
    // Byte 1 counts the payload plus the length byte after it, so a full report carries 62 here
    // and 61 in byte 2.
    r[1] = static_cast<uint8_t>(n + 1);
    r[2] = static_cast<uint8_t>(n);
    std::memcpy(r.data() + 3, frame.data() + pos, n);
    out.push_back(r);
    pos += n;
    if (n < 61) break;
  }
  return out;
}

struct Received {
  std::vector<Report> reports;
  std::vector<uint8_t> frame;  // payloads joined
};

// Collects the reports that are due at the given tick and joins their payloads, which start after
// the three header bytes. The report ID is not checked here, so answers with a foreign ID are
// joined too.
Received Drain(CalculatorHid& port, uint64_t tick) {
  Received got;
  Report r;
  while (port.TakeReport(tick, r)) {
    got.reports.push_back(r);
    got.frame.insert(got.frame.end(), r.begin() + 3, r.begin() + 3 + r[2]);
  }
  return got;
}

bool CrcOk(const std::vector<uint8_t>& f) {
  // The size test comes first and keeps the subtraction from wrapping around on an empty frame.
  // The CRC covers everything but the last two bytes.
  return f.size() >= 4 && Crc16Modbus(f.data(), f.size() - 2) == GetCrcLowFirst(&f[f.size() - 2]);
}

CalculatorOptions WithScenario(const char* s) {
  CalculatorOptions o;
  o.scenario = s;
  return o;
}

class ReportLayer : public testing::Test {
 protected:
  // use_ takes clock_ in its initialiser, so clock_ has to be declared before it.
  VirtualClock clock_;
  ScopedClock use_{clock_};
  StandState stand_;

  // Sends `frame` through a fresh device of the scenario; what came back by
  // `afterMs` (first exchange) and after a second identical request.
  std::pair<Received, Received> Exchange(const char* scenario, const std::vector<uint8_t>& frame,
                                         uint64_t afterMs = 0) {
    // A new device for each call, so scenarios that misbehave once begin from their first answer.
    Calculator calc(WithScenario(scenario), &stand_);
    CalculatorHid port(calc);
    std::pair<Received, Received> out;
    // The same request goes twice to the same device. afterMs is only added to the tick handed to
    // Drain; the clock itself stands still.
    for (Received* r : {&out.first, &out.second}) {
      for (const Report& rep : ToReports(frame)) port.PutReport(rep.data(), rep.size());
      *r = Drain(port, clock_.TickMs() + afterMs);
    }
    return out;
  }
};

TEST_F(ReportLayer, SoundAnswersInReportsOf61) {
  struct Case {
    uint16_t registers;
    std::vector<size_t> payloads;
  };
  // 2N + 5 answer bytes: 43 in one report; 61 exactly is closed by an empty
  // report; 255 in 61 x 4 + 11.
  const Case cases[] = {{19, {43}}, {28, {61, 0}}, {125, {61, 61, 61, 61, 11}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registers);
    const auto [got, again] = Exchange("sound", test::ReadFrame(0, c.registers));
    ASSERT_EQ(got.reports.size(), c.payloads.size());
    for (size_t i = 0; i < c.payloads.size(); ++i) {
      EXPECT_EQ(got.reports[i][0], 0x3F);
      EXPECT_EQ(got.reports[i][2], c.payloads[i]);
      EXPECT_EQ(got.reports[i][1], c.payloads[i] + 1);
    }
    EXPECT_EQ(got.frame.size(), 2u * c.registers + 5);
    EXPECT_TRUE(CrcOk(got.frame));
  }
}

TEST_F(ReportLayer, RequestSpreadOverReportsIsJoined) {
  // A 70-byte request of an unsupported function still comes back as the
  // exception for that function: both reports reached the calculator.
  std::vector<uint8_t> f(68, 0);
  // The function comes back with its top bit set, 0x2B | 0x80 = 0xAB. The frame is 68 + 2 CRC
  // bytes, sent as 61 + 9, and its CRC fits only when both parts are joined.
  f[1] = 0x2B;
  const auto [got, again] = Exchange("sound", test::WithCrc(f));
  ASSERT_EQ(got.frame.size(), 5u);
  EXPECT_EQ(got.frame[1], 0xAB);
  EXPECT_EQ(got.frame[2], exc::kIllegalFunction);
}

TEST_F(ReportLayer, GarbageReportsNeverReachTheCalculator) {
  Calculator calc(WithScenario("sound"), &stand_);
  CalculatorHid port(calc);
  const std::vector<uint8_t> request = test::ReadFrame(0, 19);
  // A valid request in all but the report ID.
  Report foreign = ToReports(request)[0];
  foreign[0] = 0x3E;
  Report oversize{};
  oversize[0] = 0x3F;
  // Claims 200 payload bytes, far more than fit into a 64-byte report. Trusting the length would
  // read past its end.
  oversize[2] = 200;
  const Report empty{0x3F, 1, 0};
  for (const Report& r : {foreign, oversize, empty}) port.PutReport(r.data(), r.size());
  port.PutReport(foreign.data(), 2);  // shorter than a report header
  EXPECT_TRUE(Drain(port, clock_.TickMs()).reports.empty());
  EXPECT_EQ(port.FramesSeen(), 0u);
  // The good request must be answered as usual, which shows that nothing of the rejected reports
  // stayed behind in the receive buffer.
  for (const Report& rep : ToReports(request)) port.PutReport(rep.data(), rep.size());
  EXPECT_EQ(Drain(port, clock_.TickMs()).frame.size(), 43u);
}

TEST_F(ReportLayer, LinkFaultScenarios) {
  const std::vector<uint8_t> request = test::ReadFrame(0, 19);
  // The answer of a sound device is the reference against which the fault scenarios are compared.
  const Received ref = Exchange("sound", request).first;
  ASSERT_EQ(ref.frame.size(), 43u);

  struct Case {
    const char* scenario;
    uint64_t afterMs;
    // Check of the first and of the second answer.
    std::function<void(const Received&)> first, second;
  };
  auto none = [](const Received& r) { EXPECT_TRUE(r.reports.empty()); };
  auto good = [&](const Received& r) { EXPECT_EQ(r.frame, ref.frame); };
  auto badCrc = [&](const Received& r) {
    ASSERT_EQ(r.frame.size(), ref.frame.size());
    EXPECT_FALSE(CrcOk(r.frame));
  };
  // A null second check means that the repeated request is not judged. The delay scenarios are
  // tried 1 ms before their time, when nothing may be there, and exactly at it.
  const Case cases[] = {
      {"silence", 10000, none, none},
      {"silence-once", 0, none, good},
      {"bad-crc", 0, badCrc, badCrc},
      {"bad-crc-once", 0, badCrc, good},
      {"short-answer", 0,
       [&](const Received& r) {
         // Two bytes are missing but the CRC is right, so this fault can be noticed by the length
         // alone.
         EXPECT_EQ(r.frame.size(), ref.frame.size() - 2);
         EXPECT_TRUE(CrcOk(r.frame));
       },
       nullptr},
      {"exception", 0,
       [](const Received& r) {
         ASSERT_EQ(r.frame.size(), 5u);
         // 0x83 is the read function 0x03 with the exception bit set.
         EXPECT_EQ(r.frame[1], 0x83);
         EXPECT_EQ(r.frame[2], kScenarioExceptionCode);
         EXPECT_TRUE(CrcOk(r.frame));
       },
       nullptr},
      {"wrong-report-id", 0,
       [&](const Received& r) {
         ASSERT_EQ(r.reports.size(), 1u);
         EXPECT_EQ(r.reports[0][0], kForeignReportId);
         // The payload is intact; only the ID in the report header is wrong.
         EXPECT_EQ(r.frame, ref.frame);
       },
       nullptr},
      {"split-answer", 0,
       [&](const Received& r) {
         ASSERT_EQ(r.reports.size(), 3u);  // 16 + 16 + 11
         EXPECT_EQ(r.reports[0][2], 16);
         EXPECT_EQ(r.reports[2][2], 11);
         EXPECT_EQ(r.frame, ref.frame);
       },
       nullptr},
      {"delayed-answer", kDelayedAnswerMs - 1, none, nullptr},
      {"delayed-answer", kDelayedAnswerMs, good, nullptr},
      {"late-answer", kLateAnswerMs - 1, none, nullptr},
      {"late-answer", kLateAnswerMs, good, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scenario << " +" << c.afterMs << " ms");
    const auto [a, b] = Exchange(c.scenario, request, c.afterMs);
    c.first(a);
    // Calling an empty std::function would throw, hence the test.
    if (c.second) c.second(b);
  }
}

TEST_F(ReportLayer, DisappearsAfterTheFirstVerificationCommand) {
  Calculator calc(WithScenario("disappear"), &stand_);
  CalculatorHid port(calc);
  test::SimHost direct(calc);  // for frames only
  auto send = [&](const std::vector<uint8_t>& f) {
    for (const Report& rep : ToReports(f)) port.PutReport(rep.data(), rep.size());
    return Drain(port, clock_.TickMs());
  };
  EXPECT_FALSE(send(test::ReadFrame(0, 19)).reports.empty());
  ServiceCommand c = ServiceCommand::WithTime(cmd::kVerify1, 2026, 1, 15, 9, 59, 35);
  const Received ack =
      send(test::WriteFrame(kServiceCommandRegion.Register(), {c.bytes.begin(), c.bytes.end()}));
  EXPECT_EQ(ack.frame.size(), 8u) << "the command itself is still answered";
  EXPECT_TRUE(port.Gone());
  EXPECT_TRUE(send(test::ReadFrame(0, 19)).reports.empty());
}

// ---------------------------------------------------------------------------
// In-process backend on the virtual clock.

class InProcess : public testing::Test {
 protected:
  // Registers a new calculator under a fixed path and opens it. The backend works on *calc_, so
  // the calculator has to live as long as the backend does.
  std::unique_ptr<IHidDevice> OpenWith(const char* scenario) {
    calc_ = std::make_unique<Calculator>(WithScenario(scenario), &stand_);
    backend_ = std::make_unique<InProcessHidBackend>();
    backend_->AddDevice("sim:calc", *calc_);
    return backend_->Open("sim:calc");
  }
  static void Write(IHidDevice& d, const std::vector<uint8_t>& frame) {
    // ASSERT needs a function returning void, and on failure it leaves only this helper, not the
    // test that called it.
    for (const Report& r : ToReports(frame)) ASSERT_EQ(d.WriteReport(r.data(), r.size(), 1500), 0);
  }

  VirtualClock clock_;
  ScopedClock use_{clock_};
  StandState stand_;
  // Declared before backend_, so the backend is destroyed first and does not outlive its
  // calculator.
  std::unique_ptr<Calculator> calc_;
  std::unique_ptr<InProcessHidBackend> backend_;
};

TEST_F(InProcess, EnumerateOpenAndExchange) {
  auto dev = OpenWith("sound");
  ASSERT_TRUE(dev);
  const auto list = backend_->Enumerate();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, "sim:calc");
  EXPECT_EQ(list[0].vendorId, 0x2047);
  EXPECT_EQ(list[0].productId, 0x0301);
  EXPECT_EQ(list[0].manufacturer, "Texas Instruments");
  EXPECT_EQ(list[0].product, "MSP430-based HID Device");
  EXPECT_EQ(list[0].serial, calc_->SerialText());
  EXPECT_EQ(list[0].inputReportLength, 64);
  EXPECT_EQ(list[0].outputReportLength, 64);

  EXPECT_EQ(backend_->Open("sim:calc"), nullptr) << "one open connection at a time";
  EXPECT_EQ(backend_->Open("sim:other"), nullptr);

  Write(*dev, test::ReadFrame(0, 19));
  uint8_t buf[64];
  size_t got = 0;
  const uint64_t t0 = clock_.TickMs();
  // The whole 64-byte report is delivered whatever its payload; byte 2 tells that 43 of the bytes
  // count.
  ASSERT_EQ(dev->ReadReport(buf, sizeof buf, 1500, &got), hid::kOk);
  EXPECT_EQ(got, 64u);
  EXPECT_EQ(buf[2], 43);
  EXPECT_EQ(clock_.TickMs(), t0) << "an answer that is there costs no time";
  // Nothing more: the read waits its full wait on the clock.
  EXPECT_EQ(dev->ReadReport(buf, sizeof buf, 1500, &got), hid::kTimeout);
  EXPECT_EQ(clock_.TickMs(), t0 + 1500);

  // Destroying the device object is what closes the connection.
  dev.reset();
  EXPECT_NE(backend_->Open("sim:calc"), nullptr) << "free again after closing";
}

TEST_F(InProcess, DelayedAnswerWaitsOnTheClock) {
  auto dev = OpenWith("delayed-answer");
  Write(*dev, test::ReadFrame(0, 19));
  uint8_t buf[64];
  size_t got = 0;
  const uint64_t t0 = clock_.TickMs();
  // The wait of 2000 ms is longer than the delay. The read moves the virtual clock just to the
  // moment the answer is due, not to the end of the wait.
  ASSERT_EQ(dev->ReadReport(buf, sizeof buf, 2000, &got), hid::kOk);
  EXPECT_EQ(clock_.TickMs(), t0 + kDelayedAnswerMs);
}

TEST_F(InProcess, LateAnswerMissesOneWait) {
  auto dev = OpenWith("late-answer");
  Write(*dev, test::ReadFrame(0, 19));
  uint8_t buf[64];
  size_t got = 0;
  // The answer falls due after the first 2000 ms and within the second, so a reader that gives up
  // after one wait would meet it during its next exchange.
  EXPECT_EQ(dev->ReadReport(buf, sizeof buf, 2000, &got), hid::kTimeout);
  EXPECT_EQ(dev->ReadReport(buf, sizeof buf, 2000, &got), hid::kOk);
}

TEST_F(InProcess, VanishedDeviceFailsTransfers) {
  auto dev = OpenWith("disappear");
  ServiceCommand c = ServiceCommand::WithTime(cmd::kVerify1, 2026, 1, 15, 9, 59, 35);
  Write(*dev, test::WriteFrame(kServiceCommandRegion.Register(), {c.bytes.begin(), c.bytes.end()}));
  uint8_t buf[64];
  size_t got = 0;
  // The acknowledgement can still be fetched. After it a read reports kFailed and not kTimeout,
  // which lets the caller tell a vanished device from a silent one.
  EXPECT_EQ(dev->ReadReport(buf, sizeof buf, 1500, &got), hid::kOk);
  EXPECT_EQ(dev->ReadReport(buf, sizeof buf, 1500, &got), hid::kFailed);
  EXPECT_EQ(dev->WriteReport(buf, sizeof buf, 1500), hid::kFailed);
  EXPECT_TRUE(backend_->Enumerate().empty());
}

// ---------------------------------------------------------------------------
// Socket server, real time, real Unix socket.

class SocketServer : public testing::Test {
 protected:
  void Serve(const char* scenario) {
    calc_ = std::make_unique<Calculator>(WithScenario(scenario), &stand_);
    // The socket file is placed in the temporary directory, and the client backend below searches
    // that same directory.
    server_ = std::make_unique<HidSocketServer>(*calc_, (dir_ / "calc0").string());
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    backend_ = MakeSocketHidBackend(dir_.path().string());
  }
  // One request, the joined answer (reports until one shorter than 61).
  static int Ask(IHidDevice& d, const std::vector<uint8_t>& frame, std::vector<uint8_t>* answer) {
    // Returns 0 or the first error of a transfer. When a read fails, answer keeps what had arrived
    // until then.
    for (const Report& r : ToReports(frame)) {
      if (int e = d.WriteReport(r.data(), r.size(), 1000)) return e;
    }
    answer->clear();
    while (true) {
      uint8_t buf[64];
      size_t got = 0;
      if (int e = d.ReadReport(buf, sizeof buf, 2000, &got)) return e;
      answer->insert(answer->end(), buf + 3, buf + 3 + buf[2]);
      if (buf[2] < 61) return 0;
    }
  }

  // Declared first and so destroyed last: the server is gone before its directory is removed.
  // calc_ likewise precedes the server that uses it.
  zr3::test::TempDir dir_;
  StandState stand_;
  std::unique_ptr<Calculator> calc_;
  std::unique_ptr<HidSocketServer> server_;
  std::unique_ptr<IHidBackend> backend_;
};

TEST_F(SocketServer, IdentificationLineOnEveryConnection) {
  Serve("sound");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The copy has no length check of its own. It relies on Start having accepted the path, which it
  // does not for one too long for a socket address.
  std::strcpy(addr.sun_path, server_->Path().c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string line;
  char c;
  while (line.size() < 1000 && ::recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
  ::close(fd);
  // The line gives the IDs in decimal: 8263 is 0x2047 and 769 is 0x0301, the same IDs as those of
  // the in-process backend. The client receives it without having sent anything.
  for (const char* key :
       {"\"vendor_id\":8263", "\"product_id\":769", "\"manufacturer\":\"Texas Instruments\"",
        "\"product\":\"MSP430-based HID Device\"", "\"serial\":\"10000001\"",
        "\"input_report_length\":64", "\"output_report_length\":64"}) {
    EXPECT_NE(line.find(key), std::string::npos) << key << " in " << line;
  }
}

TEST_F(SocketServer, FrameExchangeThroughTheLinksBackend) {
  Serve("sound");
  const auto list = backend_->Enumerate();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].serial, "10000001");
  auto dev = backend_->Open(list[0].path);
  ASSERT_TRUE(dev);
  std::vector<uint8_t> answer;
  ASSERT_EQ(Ask(*dev, test::ReadFrame(0, 19), &answer), 0);
  ASSERT_EQ(answer.size(), 43u);
  ASSERT_TRUE(CrcOk(answer));
  EXPECT_EQ((answer[3] << 8) | answer[4], 5890) << "device type, high byte first";
  // A long answer over five reports.
  ASSERT_EQ(Ask(*dev, test::ReadFrame(kCurrentFullRegion.Register(), 125), &answer), 0);
  // 2 * 125 + 5 = 255 bytes, sent as four reports of 61 and one of 11.
  EXPECT_EQ(answer.size(), 255u);
  EXPECT_TRUE(CrcOk(answer));

  // Enumeration probes still work while the device is open, and a second
  // connection that tries to talk is shut out.
  EXPECT_EQ(backend_->Enumerate().size(), 1u);
  auto intruder = backend_->Open(list[0].path);
  ASSERT_TRUE(intruder);
  // Opening the second connection succeeds; it fails at the first exchange. The first connection
  // must go on working afterwards.
  EXPECT_EQ(Ask(*intruder, test::ReadFrame(0, 19), &answer), hid::kFailed);
  ASSERT_EQ(Ask(*dev, test::ReadFrame(0, 19), &answer), 0);
  EXPECT_EQ(answer.size(), 43u);

  // Closing frees the device for the next connection.
  dev.reset();
  auto next = backend_->Open(list[0].path);
  ASSERT_TRUE(next);
  EXPECT_EQ(Ask(*next, test::ReadFrame(0, 19), &answer), 0);
}

TEST_F(SocketServer, DisappearClosesTheConnectionAndTheSocket) {
  Serve("disappear");
  auto dev = backend_->Open(server_->Path());
  ASSERT_TRUE(dev);
  ServiceCommand c = ServiceCommand::WithTime(cmd::kVerify1, 2026, 1, 15, 9, 59, 35);
  std::vector<uint8_t> answer;
  ASSERT_EQ(Ask(*dev,
                test::WriteFrame(kServiceCommandRegion.Register(),
                                 {c.bytes.begin(), c.bytes.end()}),
                &answer),
            0);
  EXPECT_EQ(answer.size(), 8u);
  EXPECT_EQ(Ask(*dev, test::ReadFrame(0, 19), &answer), hid::kFailed);
  EXPECT_TRUE(server_->Gone());
  EXPECT_FALSE(std::filesystem::exists(server_->Path()));
  EXPECT_TRUE(backend_->Enumerate().empty());
}

TEST_F(SocketServer, RefusesPathsItMustNotTouch) {
  // None of the servers here exchanges a frame, so the calculator gets no stand.
  Calculator calc(CalculatorOptions{}, nullptr);
  zr3::test::WriteFileBytes(dir_ / "file", "data");
  std::string error;
  HidSocketServer onFile(calc, (dir_ / "file").string());
  EXPECT_FALSE(onFile.Start(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(zr3::test::ReadFileBytes(dir_ / "file"), "data") << "a regular file is left alone";
  // A Unix socket address holds only about a hundred characters of path, so a name of 200 cannot
  // fit and Start has to refuse it.
  HidSocketServer tooLong(calc, (dir_ / std::string(200, 'x')).string());
  EXPECT_FALSE(tooLong.Start(&error));
  // Stop removes the socket file.
  HidSocketServer ok(calc, (dir_ / "calc1").string());
  ASSERT_TRUE(ok.Start(&error)) << error;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "calc1"));
  ok.Stop();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "calc1"));
}

}  // namespace
}  // namespace zr3::sim
