// The USB HID layer against simulated devices on real Unix sockets, and an
// in-process backend on the virtual clock.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "LinkTestSupport.h"
#include "links/CTransmitChanel.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

using test::Bytes;

// Serve cuts the byte stream at this size. Three of the 64 bytes are header, which leaves 61 for
// payload, the number that the frame tests turn on.
constexpr size_t kReport = 64;

// Lays out a report as id, payload size plus one, payload size, payload, then zero padding. A
// 10-byte payload gives id, 11, 10, the ten bytes and 51 zeros. The payload must not exceed 61
// bytes, because the copy does not check it against the report size.
Bytes Report(uint8_t id, const Bytes& payload) {
  Bytes r(kReport, 0);
  r[0] = id;
  r[1] = static_cast<uint8_t>(payload.size() + 1);
  r[2] = static_cast<uint8_t>(payload.size());
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!payload.empty()) std::memcpy(r.data() + 3, payload.data(), payload.size());
  return r;
}

// Counts upwards from `first`; the cast wraps values past 255 back to 0.
Bytes Seq(size_t n, uint8_t first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// A tiny simulated HID device: the identification line on every connection,
// then 64-byte reports both ways. When a frame from the host is complete it
// sends the reports the responder gives back.
class SocketPeer {
 public:
  using Responder = std::function<std::vector<Bytes>(const Bytes& frame)>;

  SocketPeer(const std::string& path, const std::string& product, const std::string& serial)
      : SocketPeer(path,
                   "{\"vendor_id\": 8263, \"product_id\": 769, \"manufacturer\": "
                   "\"Texas Instruments\", \"product\": \"" +
                       product + "\", \"serial\": \"" + serial +
                       "\", \"input_report_length\": 64, \"output_report_length\": 64}\n") {}
  // A device that introduces itself with `line` as it is.
  SocketPeer(const std::string& path, const std::string& line) : path_(path), line_(line) {
    listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(listen_, 4), 0);
    thread_ = std::thread([this] { Run(); });
  }
  ~SocketPeer() {
    stop_ = true;
    thread_.join();
    close(listen_);
    unlink(path_.c_str());
  }
  void SetResponder(Responder r) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(r);
  }
  std::vector<Bytes> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Closes the open connection, as a device that goes away.
  void Drop() { drop_ = true; }

 private:
  // Serves one connection at a time; another client stays in the backlog until Serve returns.
  void Run() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int c = accept(listen_, nullptr, nullptr);
      if (c < 0) continue;
      // MSG_NOSIGNAL turns a write to a client that has already closed into an error return;
      // otherwise SIGPIPE would end the whole test process.
      send(c, line_.data(), line_.size(), MSG_NOSIGNAL);
      Serve(c);
      close(c);
    }
  }
  // A stream socket keeps no message boundaries, so `pending` gathers bytes until a full report is
  // there, and `frame` joins payloads until a short report ends the frame. Both are local, so a
  // new connection starts with nothing left over from the last one.
  void Serve(int c) {
    Bytes pending, frame;
    while (!stop_) {
      // Resetting the flag lets the next connection be served normally. Returning makes Run close
      // this one, at most about 20 ms after Drop when the line is idle.
      if (drop_) {
        drop_ = false;
        return;
      }
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t buf[512];
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      // Zero means the host closed the connection and a negative value an error; both end the
      // service.
      if (n <= 0) return;
      pending.insert(pending.end(), buf, buf + n);
      // One recv can bring up to eight reports, or part of one, hence a loop with the remainder
      // kept for the next pass.
      while (pending.size() >= kReport) {
        Bytes r(pending.begin(), pending.begin() + kReport);
        pending.erase(pending.begin(), pending.begin() + kReport);
        Responder responder;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          received_.push_back(r);
          // Copied under the lock but called after it is released, so a responder may itself call
          // Received or SetResponder without a deadlock.
          responder = responder_;
        }
        // Byte 2 is the payload length. It must be at most 61, or the range would run past the end
        // of the report.
        frame.insert(frame.end(), r.begin() + 3, r.begin() + 3 + r[2]);
        // A payload under 61 bytes marks the last report of a frame. A frame of exactly 61 bytes
        // therefore needs an empty report after it, while 130 bytes go as 61, 61 and 8.
        if (r[2] < 61) {
          if (responder)
            for (const Bytes& out : responder(frame)) send(c, out.data(), out.size(), MSG_NOSIGNAL);
          frame.clear();
        }
      }
    }
  }

  std::string path_, line_;
  int listen_ = -1;
  // Declared before the flags and the mutex, yet started in the constructor body, when those
  // members already exist.
  std::thread thread_;
  std::atomic<bool> stop_{false}, drop_{false};
  std::mutex mutex_;
  Responder responder_;
  std::vector<Bytes> received_;
};

// Runs the channel against one simulated calculator, "a.sock" in a temporary directory. Tests add
// peers by creating more sockets in the same directory.
class HidSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = MakeSocketHidBackend(dir_.path().string());
    use_ = std::make_unique<ScopedHidBackend>(*socket_);
    // A plain file that sorts ahead of the sockets. The device counts and positions expected below
    // leave it out.
    test::WriteFileBytes(dir_ / "0-not-a-socket", "x");
    calc_ = std::make_unique<SocketPeer>((dir_ / "a.sock").string(), kCalculatorProduct, "000123");
    auto& ch = dev_.m_TransmitChanel;
    ch.m_LinkKind = link::kUsbHid;
    ch.m_Protocol = framing::kRtu;
  }
  // The channel disconnects while its peer and backend still exist, and use_ goes before the
  // backend it was built on. The directory is declared first, so it is destroyed last.
  void TearDown() override {
    dev_.m_TransmitChanel.Disconnect();
    calc_.reset();
    use_.reset();
  }
  // Connect opens what FindDevices has found, so the search has to come first. Returns false when
  // nothing matches.
  bool Open() {
    auto& usb = dev_.m_TransmitChanel.UsbDevice();
    if (usb.FindDevices(kCalculatorVendorId, kCalculatorProductId, kCalculatorManufacturer,
                        kCalculatorProduct) < 1)
      return false;
    return dev_.m_TransmitChanel.Connect();
  }

  test::TempDir dir_;
  std::unique_ptr<IHidBackend> socket_;
  std::unique_ptr<ScopedHidBackend> use_;
  std::unique_ptr<SocketPeer> calc_;
  test::TestDevice dev_;
};

TEST_F(HidSocketTest, FindsMatchingDevicesInNameOrder) {
  SocketPeer other((dir_ / "b.sock").string(), "msp430-based HID Device", "000999");
  SocketPeer second((dir_ / "c.sock").string(), kCalculatorProduct, "000456");
  auto& usb = dev_.m_TransmitChanel.UsbDevice();
  usb.SetSearchMode(0);
  EXPECT_EQ(usb.FindDevices(kCalculatorVendorId, kCalculatorProductId, kCalculatorManufacturer,
                            kCalculatorProduct),
            2);
  EXPECT_EQ(usb.SlotSerial(0), "000123");
  EXPECT_EQ(usb.SlotSerial(1), "000456");  // the letter case of "msp430" does not match
  usb.SetSearchMode(1);
  EXPECT_EQ(usb.FindDevices(kCalculatorVendorId, kCalculatorProductId, kCalculatorManufacturer,
                            kCalculatorProduct),
            1);
  EXPECT_EQ(usb.SlotSerial(0), "000123");
  EXPECT_EQ(usb.SearchPosition(), 0);
  EXPECT_EQ(
      usb.FindDevices(kCalculatorVendorId, 0x0302, kCalculatorManufacturer, kCalculatorProduct), 0);
}

// Several calculators with the same ids: a station takes the one its claim
// names (device path, socket file name as its port, or serial) and never one
// another station claims; its own calculator found under another station's
// claim is told apart from "none found".
TEST_F(HidSocketTest, AStationTakesItsOwnCalculatorOnly) {
  SocketPeer second((dir_ / "c.sock").string(), kCalculatorProduct, "000456");
  SocketPeer third((dir_ / "d.sock").string(), kCalculatorProduct, "000789");
  const std::string cPath = (dir_ / "c.sock").string();
  using Claim = HidDeviceChoice::Claim;
  struct Case {
    const char* what;
    Claim own;
    std::vector<Claim> others;
    std::string serial;  // taken; empty: none
    int foreign;         // ForeignClaim()
  } cases[] = {
      {"nothing claimed: the first", {}, {}, "000123", -1},
      {"by device path", {cPath, "", "1"}, {}, "000456", -1},
      {"by port", {"d.sock", "", "1"}, {}, "000789", -1},
      {"by serial", {"", "000789", "1"}, {}, "000789", -1},
      {"path and serial must both fit", {"c.sock", "000789", "1"}, {}, "", -1},
      {"the others' devices are left",
       {},
       {{"a.sock", "", "2"}, {"", "000456", "3"}},
       "000789",
       -1},
      {"all claimed by others: none, and no foreign",
       {},
       {{"a.sock", "", "2"}, {"c.sock", "", "3"}, {"d.sock", "", "4"}},
       "",
       -1},
      {"own serial in another's port",
       {"", "000456", "1"},
       {{"x.sock", "", "2"}, {"c.sock", "", "3"}},
       "",
       1},
      {"own port, another's serial", {"c.sock", "", "1"}, {{"", "000456", "2"}}, "", 0},
  };
  auto& usb = dev_.m_TransmitChanel.UsbDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev_.m_TransmitChanel.m_HidChoice = {c.own, c.others};
    for (int mode : {1, 0}) {
      usb.SetSearchMode(mode);
      const int found = usb.FindDevices(kCalculatorVendorId, kCalculatorProductId,
                                        kCalculatorManufacturer, kCalculatorProduct);
      // Mode 0 collects every device the station may take.
      if (mode == 1 || c.serial.empty()) EXPECT_EQ(found, c.serial.empty() ? 0 : 1);
      EXPECT_EQ(usb.SlotSerial(0), c.serial) << "mode " << mode;
      EXPECT_EQ(usb.ForeignClaim(), c.foreign) << "mode " << mode;
      if (c.foreign >= 0) EXPECT_EQ(usb.ForeignDevice().path, cPath);
    }
    if (!c.serial.empty()) {
      ASSERT_TRUE(dev_.m_TransmitChanel.Connect());
      EXPECT_TRUE(dev_.m_TransmitChanel.Disconnect());
    }
  }
  // The socket's file name is its port.
  const auto present = CurrentHidBackend().Enumerate();
  ASSERT_EQ(present.size(), 3u);
  EXPECT_EQ(present[1].path, cPath);
  EXPECT_EQ(present[1].port, "c.sock");
}

TEST_F(HidSocketTest, MalformedIdentificationLinesAreSkipped) {
  const char* lines[] = {
      "not json\n",
      "{\"vendor_id\": 8263, \"product_id\": 769}\n",
      "{\"vendor_id\": 8263, \"product_id\": 769, \"manufacturer\": \"Texas Instruments\", "
      "\"product\": \"MSP430-based HID Device\", \"serial\": \"1\", \"input_report_length\": 2, "
      "\"output_report_length\": 64}\n",
      "{\"vendor_id\": 8263.5, \"product_id\": 769}\n",
      "{\"vendor_id\": \"\\u04\n",
  };
  std::vector<std::unique_ptr<SocketPeer>> peers;
  int i = 0;
  for (const char* l : lines)
    peers.push_back(std::make_unique<SocketPeer>((dir_ / ("m" + std::to_string(i++))).string(), l));
  EXPECT_EQ(CurrentHidBackend().Enumerate().size(), 1u);
  auto& usb = dev_.m_TransmitChanel.UsbDevice();
  usb.SetSearchMode(0);
  EXPECT_EQ(usb.FindDevices(kCalculatorVendorId, kCalculatorProductId, kCalculatorManufacturer,
                            kCalculatorProduct),
            1);
  // Escapes in the strings are decoded.
  SocketPeer escaped(
      (dir_ / "e.sock").string(),
      "{\"vendor_id\":1,\"product_id\":2,\"manufacturer\":\"\\u0422\\\"x\",\"product\":\"p\","
      "\"serial\":\"s\",\"input_report_length\":64,\"output_report_length\":64,\"extra\":true}\n");
  bool found = false;
  for (const auto& d : CurrentHidBackend().Enumerate())
    if (d.vendorId == 1) {
      found = true;
      EXPECT_EQ(d.manufacturer, "Т\"x");
      EXPECT_EQ(d.productId, 2);
    }
  EXPECT_TRUE(found);
}

TEST_F(HidSocketTest, FramesGoOutInReports) {
  ASSERT_TRUE(Open());
  auto& ch = dev_.m_TransmitChanel;
  struct Case {
    size_t n;
    // Payload length of each expected report. The 61-byte frame has a trailing 0 because a full
    // report does not end a frame.
    std::vector<size_t> chunks;
  } cases[] = {{10, {10}}, {61, {61, 0}}, {130, {61, 61, 8}}};
  // Received keeps the reports of earlier cases too, so each case compares just the part after
  // this index.
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // Starting at 1 keeps zeros out of these frames, so payload cannot be mistaken for padding.
    const Bytes frame = Seq(c.n, 1);
    dev_.transmitted.clear();
    ASSERT_TRUE(ch.WriteData(frame.data(), static_cast<uint16_t>(frame.size())));
    std::vector<Bytes> expected;
    size_t off = 0;
    for (size_t k : c.chunks) {
      expected.push_back(Report(0x3F, Bytes(frame.begin() + off, frame.begin() + off + k)));
      off += k;
    }
    // Every report passed to the transmit hook as written.
    EXPECT_EQ(dev_.transmitted, expected);
    // The peer collects on its own thread, so the test waits up to 200 times 5 ms, one second, for
    // the reports to arrive.
    for (int i = 0; i < 200 && calc_->Received().size() < seen + expected.size(); ++i) usleep(5000);
    const auto got = calc_->Received();
    ASSERT_EQ(got.size(), seen + expected.size());
    EXPECT_EQ(std::vector<Bytes>(got.begin() + seen, got.end()), expected);
    seen = got.size();
  }
  // rfind with position 0 tests for a prefix. The bytes that follow it in the log line are not
  // compared.
  EXPECT_EQ(dev_.logs.back().rfind("Прибор(0064) USB Out ->: ", 0), 0u);
}

TEST_F(HidSocketTest, AnswerAcrossReportsForeignReportIgnored) {
  const Bytes answer = test::WithModbusCrc(Seq(125, 0x10));  // 127 bytes
  Bytes broken = Report(0x3F, {});
  broken[2] = 200;  // claims more than a report holds
  calc_->SetResponder([&](const Bytes&) {
    return std::vector<Bytes>{Report(0x3F, Bytes(answer.begin(), answer.begin() + 61)),
                              Report(0x01, Seq(5, 0xA0)), broken,
                              Report(0x3F, Bytes(answer.begin() + 61, answer.begin() + 122)),
                              Report(0x3F, Bytes(answer.begin() + 122, answer.end()))};
  });
  ASSERT_TRUE(Open());
  auto& ch = dev_.m_TransmitChanel;
  // An "other function" request: any checked frame is the answer.
  const Bytes req = test::WithModbusCrc({0x00, 0x11});
  ASSERT_TRUE(ch.WriteData(req.data(), static_cast<uint16_t>(req.size())));
  uint8_t dest[kMaxFrame];
  uint16_t len = 0;
  EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 3000), rd::kFrame);
  EXPECT_EQ(Bytes(dest, dest + len), answer);
  EXPECT_EQ(dev_.received.size(), 5u);  // foreign and broken reports reached the hook too

  // The same through the USB layer directly: 61 + 61 + 5 payload bytes.
  auto& usb = ch.UsbDevice();
  ASSERT_EQ(usb.WriteReports(req.data(), req.size()), hid::kOk);
  uint8_t raw[kMaxFrame];
  uint16_t got = 0;
  EXPECT_EQ(usb.HID_ReadFile(raw, sizeof raw, &got, 3000), hid::kOk);
  EXPECT_EQ(got, 127);
  // Too little room: refused, not overrun.
  ASSERT_EQ(usb.WriteReports(req.data(), req.size()), hid::kOk);
  got = 0;
  EXPECT_EQ(usb.HID_ReadFile(raw, 100, &got, 3000), hid::kNoRoom);
}

TEST_F(HidSocketTest, TimeoutAbortAndClosedSocket) {
  ASSERT_TRUE(Open());
  auto& ch = dev_.m_TransmitChanel;
  auto& usb = ch.UsbDevice();
  uint8_t dest[kMaxFrame];
  uint16_t len = 0;
  EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 200), rd::kTimeout);

  dev_.abort = true;
  EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 200), rd::kAborted);
  EXPECT_FALSE(ch.WriteData(dest, 4));
  EXPECT_EQ(dev_.logs.back(), "Операция завершена по желанию пользователя!");
  dev_.abort = false;

  calc_->Drop();
  EXPECT_EQ(usb.HID_ReadFile(dest, sizeof dest, &len, 3000), hid::kFailed);
  EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 3000), rd::kFailure);
  dev_.messages.clear();
  EXPECT_FALSE(ch.WriteData(dest, 4));
  ASSERT_EQ(dev_.messages.size(), 1u);
  EXPECT_EQ(dev_.messages[0].text, "Не удалось записать данные в USB порт!");
  EXPECT_TRUE(ch.Disconnect());
  EXPECT_FALSE(usb.IsOpen());
}

TEST_F(HidSocketTest, ConnectNeedsAFoundDevice) {
  // Starts at a value other than 1, so the check proves that Connect wrote it.
  int detail = -1;
  EXPECT_FALSE(dev_.m_TransmitChanel.Connect(&detail));
  EXPECT_EQ(detail, 1);
  EXPECT_EQ(dev_.MessageTexts(), std::vector<std::string>{"Не удалось открыть USB соединение!!"});
  // Found, but gone by the time it is opened.
  auto& usb = dev_.m_TransmitChanel.UsbDevice();
  ASSERT_EQ(usb.FindDevices(kCalculatorVendorId, kCalculatorProductId, kCalculatorManufacturer,
                            kCalculatorProduct),
            1);
  // Destroying the peer removes its socket file, while the search result still names it. Opening
  // slot 0 then fails, whereas slot 1 was never filled and gives a different code.
  calc_.reset();
  EXPECT_EQ(usb.OpenDevice(kCalculatorVendorId, kCalculatorProductId, 0), hid::kOpenFailed);
  EXPECT_EQ(usb.OpenDevice(kCalculatorVendorId, kCalculatorProductId, 1), hid::kNotOpen);
  EXPECT_EQ(usb.CloseDevice(), hid::kNotOpen);
}

// In-process devices on the virtual clock: nothing to read means the read
// sleeps its wait on the clock and times out.
class SilentDevice : public IHidDevice {
 public:
  explicit SilentDevice(HidDeviceInfo info) : info_(std::move(info)) {}
  const HidDeviceInfo& Info() const override { return info_; }
  int WriteReport(const uint8_t*, size_t, uint32_t) override { return hid::kOk; }
  int ReadReport(uint8_t*, size_t, uint32_t waitMs, size_t* got) override {
    *got = 0;
    // Virtual time moves on through such sleeps. Without this one, a reader polling a silent
    // device would never see its deadline arrive.
    Clock().SleepMs(waitMs);
    return hid::kTimeout;
  }

 private:
  HidDeviceInfo info_;
};

// Offers two devices that differ in path and serial alone. The list is public and copied on every
// Enumerate, so a test can edit it and the next search sees the change. Open returns null for an
// unknown path.
class TwoDevices : public IHidBackend {
 public:
  TwoDevices() {
    for (const char* s : {"A", "B"}) {
      HidDeviceInfo d;
      d.path = std::string("inproc:") + s;
      d.vendorId = kCalculatorVendorId;
      d.productId = kCalculatorProductId;
      d.manufacturer = kCalculatorManufacturer;
      d.product = kCalculatorProduct;
      d.serial = s;
      d.inputReportLength = d.outputReportLength = 64;
      devices.push_back(d);
    }
  }
  std::vector<HidDeviceInfo> Enumerate() override { return devices; }
  std::unique_ptr<IHidDevice> Open(const std::string& path) override {
    for (const auto& d : devices)
      if (d.path == path) return std::make_unique<SilentDevice>(d);
    return nullptr;
  }
  std::vector<HidDeviceInfo> devices;
};

TEST(HidInProcess, VirtualClockTimeoutAndSearchPosition) {
  // Declaration order matters: `dev` is destroyed first, while the backend and the clock it uses
  // are still installed.
  VirtualClock clock;
  ScopedClock scoped(clock);
  TwoDevices backend;
  ScopedHidBackend installed(backend);
  test::TestDevice dev;
  auto& ch = dev.m_TransmitChanel;
  ch.m_LinkKind = link::kUsbHid;
  auto& usb = ch.UsbDevice();
  // Both devices match, but the result is 1 with no mode set: stopping at the first match is the
  // default.
  ASSERT_EQ(usb.FindDevices(kCalculatorVendorId, kCalculatorProductId, kCalculatorManufacturer,
                            kCalculatorProduct),
            1);
  EXPECT_EQ(usb.SlotSerial(0), "A");
  ASSERT_TRUE(ch.Connect());
  const Bytes req = test::WithModbusCrc({0x00, 0x03, 0x00, 0x00, 0x00, 0x01});
  ASSERT_TRUE(ch.WriteData(req.data(), static_cast<uint16_t>(req.size())));
  // Reports of one frame go out 10 ms apart: 61 + 61 + 8 makes two pauses.
  const uint64_t slept = clock.SleptMs();
  const test::Bytes big(130, 0x5A);
  ASSERT_TRUE(ch.WriteData(big.data(), static_cast<uint16_t>(big.size())));
  EXPECT_EQ(clock.SleptMs() - slept, 20u);
  ASSERT_TRUE(ch.WriteData(req.data(), static_cast<uint16_t>(req.size())));
  uint8_t dest[kMaxFrame];
  uint16_t len;
  const uint64_t before = clock.TickMs();
  EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 3000), rd::kTimeout);
  // The lower bound shows that the full timeout was waited out; the upper one allows 1500 ms on
  // top.
  EXPECT_GE(clock.TickMs() - before, 3000u);
  EXPECT_LE(clock.TickMs() - before, 3000u + 1500u);

  // Search mode 1 starts at the stored position and stays on the device it
  // found: a matching device that appears before it is not seen.
  HidDeviceInfo early = backend.devices[1];
  early.path = "inproc:C";
  early.serial = "C";
  HidDeviceInfo foreign = backend.devices[0];
  foreign.path = "inproc:X";
  foreign.product = "Other";
  // The search resumes at position 0, where X fails on its product name, and moves on to A at 1.
  backend.devices.insert(backend.devices.begin(), foreign);  // X A B: A found at 1
  ASSERT_EQ(usb.FindDevices(kCalculatorVendorId, kCalculatorProductId, kCalculatorManufacturer,
                            kCalculatorProduct),
            1);
  EXPECT_EQ(usb.SearchPosition(), 1);
  // Resuming at 1 passes over X and reaches A at 2; C at 0 lies before the start.
  backend.devices.insert(backend.devices.begin(), early);  // C X A B
  ASSERT_EQ(usb.FindDevices(kCalculatorVendorId, kCalculatorProductId, kCalculatorManufacturer,
                            kCalculatorProduct),
            1);
  EXPECT_EQ(usb.SlotSerial(0), "A");
  EXPECT_EQ(usb.SearchPosition(), 2);
  // Search mode 0 starts over and collects all.
  usb.SetSearchMode(0);
  EXPECT_EQ(usb.FindDevices(kCalculatorVendorId, kCalculatorProductId, kCalculatorManufacturer,
                            kCalculatorProduct),
            3);
  EXPECT_EQ(usb.SlotSerial(0), "C");
}

// Delivers its reports one a millisecond (as a device polled at 1 kHz), then
// either falls silent or repeats the last one for ever.
class ReportingDevice : public IHidDevice {
 public:
  ReportingDevice(HidDeviceInfo info, std::vector<Bytes> reports, bool repeatLast)
      : info_(std::move(info)), reports_(std::move(reports)), repeat_(repeatLast) {}
  const HidDeviceInfo& Info() const override { return info_; }
  // The reports are the answer to a request: none before the first one.
  int WriteReport(const uint8_t*, size_t, uint32_t) override {
    asked_ = true;
    return hid::kOk;
  }
  int ReadReport(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) override {
    *got = 0;
    // Silent before the first request and after the last report unless it repeats. An empty list
    // stays silent even when repeating, which keeps size() - 1 below from wrapping around.
    if (!asked_ || (next_ >= reports_.size() && !(repeat_ && !reports_.empty()))) {
      Clock().SleepMs(waitMs);
      return hid::kTimeout;
    }
    // next_ keeps growing past the end; the minimum holds the index at the last report.
    const Bytes& r = reports_[std::min(next_, reports_.size() - 1)];
    ++next_;
    // Each report costs a millisecond of virtual time, so even an endless supply reaches the
    // reader's timeout.
    Clock().SleepMs(1);
    *got = std::min(room, r.size());
    std::memcpy(buf, r.data(), *got);
    return hid::kOk;
  }

 private:
  HidDeviceInfo info_;
  std::vector<Bytes> reports_;
  bool repeat_;
  size_t next_ = 0;
  bool asked_ = false;
};

// Every Open builds a new device with its own copy of the reports, so a new connection starts
// again at the first one. The path is ignored.
class OneDevice : public IHidBackend {
 public:
  OneDevice(std::vector<Bytes> reports, bool repeatLast)
      : reports_(std::move(reports)), repeat_(repeatLast) {
    info_.path = "inproc:R";
    info_.vendorId = kCalculatorVendorId;
    info_.productId = kCalculatorProductId;
    info_.manufacturer = kCalculatorManufacturer;
    info_.product = kCalculatorProduct;
    info_.serial = "R";
    info_.inputReportLength = info_.outputReportLength = 64;
  }
  std::vector<HidDeviceInfo> Enumerate() override { return {info_}; }
  std::unique_ptr<IHidDevice> Open(const std::string&) override {
    return std::make_unique<ReportingDevice>(info_, reports_, repeat_);
  }

 private:
  HidDeviceInfo info_;
  std::vector<Bytes> reports_;
  bool repeat_;
};

// What arrives before the timeout decides the code: bytes of an unfinished
// frame are "bytes but no frame"; reports that never end a frame do not hold
// the read past its timeout.
TEST(HidInProcess, UnfinishedAnswersEndAtTheTimeout) {
  struct Case {
    const char* name;
    std::vector<Bytes> reports;
    bool repeatLast;
    // Payload decides the code: 61 bytes without a short report leave an unfinished frame, kBad.
    // Reports with a foreign id, or of one byte and so without a length field, add no payload and
    // end as a plain timeout.
    int result;
  } cases[] = {
      {"first report of two, then silence", {Report(0x3F, Seq(61))}, false, rd::kBad},
      {"full reports for ever", {Report(0x3F, Seq(61))}, true, rd::kFailure},
      {"foreign reports for ever", {Report(0x01, {})}, true, rd::kTimeout},
      {"one-byte reports for ever", {Bytes(1, 0x3F)}, true, rd::kTimeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clock, backend and channel for each case, so no elapsed time or stored search position
    // carries over.
    VirtualClock clock;
    ScopedClock scoped(clock);
    OneDevice backend(c.reports, c.repeatLast);
    ScopedHidBackend installed(backend);
    test::TestDevice dev;
    auto& ch = dev.m_TransmitChanel;
    ch.m_LinkKind = link::kUsbHid;
    ASSERT_EQ(ch.UsbDevice().FindDevices(kCalculatorVendorId, kCalculatorProductId,
                                         kCalculatorManufacturer, kCalculatorProduct),
              1);
    ASSERT_TRUE(ch.Connect());
    const Bytes req = test::WithModbusCrc({0x00, 0x03, 0x00, 0x00, 0x00, 0x01});
    ASSERT_TRUE(ch.WriteData(req.data(), static_cast<uint16_t>(req.size())));
    uint8_t dest[kMaxFrame];
    uint16_t len;
    // (Endless full reports overrun the buffer first: a failure, not a hang.)
    const uint64_t before = clock.TickMs();
    EXPECT_EQ(ch.ReadData(dest, sizeof dest, &len, 1000), c.result);
    EXPECT_LE(clock.TickMs() - before, 1000u + 1500u);
  }
}

}  // namespace
}  // namespace zr3
