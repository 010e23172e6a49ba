// Several stations on one workstation in real time: two zr3-sim programs
// side by side, each its own HID socket in one folder and its own stand pty,
// told apart by device path (port) and serial, and each station's link
// talks to its own calculator while the other's is open too.
#include <gtest/gtest.h>

#include "app/UserInterface.h"
#include "device/CHeatMeter.h"
#include "links/HidBackend.h"
#include "links/UsbHidLink.h"
#include "model/DeviceImage.h"
#include "realtime/RealTimeRun.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

class Silent final : public IUserInterface {
 public:
  void OnLog(const std::string&) override {}
  void OnProgress(const std::string&) override {}
  void OnStatus(const std::string&) override {}
  void OnOperation(const std::string&) override {}
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  int Ask(const Question&) override { return mb::kIdOk; }
};

// A station's calculator link on the socket backend, limited to `choice`.
struct StationLink {
  StationLink(IHidBackend& backend, HidDeviceChoice choice) : dev(&ui) {
    dev.SetMode(0);
    auto& ch = dev.m_TransmitChanel;
    ch.m_HidBackend = &backend;
    ch.m_HidChoice = std::move(choice);
    ch.m_LinkKind = link::kUsbHid;
    ch.m_Protocol = framing::kRtu;
    ch.m_Attempts = 3;
    ch.m_AnswerTimeout = 2;
  }
  ~StationLink() { dev.m_TransmitChanel.Disconnect(); }
  bool Open() {
    return dev.m_TransmitChanel.UsbDevice().FindDevices(kCalculatorVendorId, kCalculatorProductId,
                                                        kCalculatorManufacturer,
                                                        kCalculatorProduct) == 1 &&
           dev.m_TransmitChanel.Connect();
  }
  // The serial number the calculator itself reports in its version block.
  uint32_t ReportedSerial() {
    DeviceImage img;
    return dev.ReadVersionInfo(img) ? img.identification.SerialNumber() : 0;
  }
  Silent ui;
  CHeatMeter dev;
};

class Simulators {
 public:
  ~Simulators() {
    for (pid_t p : pids)
      if (p > 0) realtime::KillAndReap(p);
  }
  pid_t Start(const fs::path& dir, const std::string& tag, const std::vector<std::string>& args) {
    const pid_t p = realtime::Spawn(fs::path(ZR3_BINARY_DIR) / "sim" / "zr3-sim", args,
                                    dir / (tag + ".out"), dir / (tag + ".err"), {});
    pids.push_back(p);
    return p;
  }
  // SIGTERM to each; true when every one stopped cleanly.
  bool Stop() {
    bool clean = true;
    for (pid_t& p : pids) {
      kill(p, SIGTERM);
      const int code =
          realtime::WaitUntil(p, std::chrono::steady_clock::now() + std::chrono::seconds(10));
      if (code == -1) realtime::KillAndReap(p);
      clean = clean && code == 0;
      p = -1;
    }
    return clean;
  }
  std::vector<pid_t> pids;
};

TEST(RealTimeSideBySide, TwoSimulatorsAreToldApartByPathAndSerial) {
  test::TempDir dir;
  const fs::path hid = dir / "hid";
  Simulators sims;
  ASSERT_GT(sims.Start(dir.path(), "a",
                       {"--hid-dir", hid.string(), "--serial", "20000001", "--stand-link",
                        (dir / "pln5-1").string()}),
            0);
  ASSERT_GT(sims.Start(dir.path(), "b",
                       {"--hid-dir", hid.string(), "--serial", "20000002", "--hid-name",
                        "station2.sock", "--stand-link", (dir / "pln5-2").string()}),
            0);
  const fs::path first = hid / "zr3-20000001.sock", second = hid / "station2.sock";
  std::error_code ec;
  const auto upBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto up = [&] {
    return fs::is_socket(first, ec) && fs::is_socket(second, ec) &&
           fs::is_symlink(dir / "pln5-1", ec) && fs::is_symlink(dir / "pln5-2", ec);
  };
  while (!up() && std::chrono::steady_clock::now() < upBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(up()) << realtime::ReadBytes(dir / "a.err") << realtime::ReadBytes(dir / "b.err");

  // Same ids, told apart by path, port and serial.
  const std::unique_ptr<IHidBackend> sockets = MakeSocketHidBackend(hid.string());
  const std::vector<HidDeviceInfo> present = sockets->Enumerate();
  ASSERT_EQ(present.size(), 2u);
  EXPECT_EQ(present[0].path, second.string());  // name order
  EXPECT_EQ(present[0].port, "station2.sock");
  EXPECT_EQ(present[0].serial, "20000002");
  EXPECT_EQ(present[1].path, first.string());
  EXPECT_EQ(present[1].serial, "20000001");
  for (const auto& d : present) {
    EXPECT_EQ(d.vendorId, kCalculatorVendorId);
    EXPECT_EQ(d.productId, kCalculatorProductId);
  }

  // Station 1 by serial, station 2 by port: both open at once, each answered
  // by its own calculator, in turns.
  using Claim = HidDeviceChoice::Claim;
  const Claim one{"", "20000001", "Станция 1"}, two{"station2.sock", "", "Станция 2"};
  StationLink station1(*sockets, {one, {two}});
  StationLink station2(*sockets, {two, {one}});
  ASSERT_TRUE(station1.Open());
  ASSERT_TRUE(station2.Open());
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(station1.ReportedSerial(), 20000001u) << turn;
    EXPECT_EQ(station2.ReportedSerial(), 20000002u) << turn;
  }

  // A station that names nothing leaves both alone when both are claimed,
  // and takes the free one otherwise, even while the other is open.
  StationLink third(*sockets, {{}, {one, two}});
  EXPECT_FALSE(third.Open());
  StationLink fourth(*sockets, {{}, {two}});
  station1.dev.m_TransmitChanel.Disconnect();
  ASSERT_TRUE(fourth.Open());
  EXPECT_EQ(fourth.ReportedSerial(), 20000001u);
  fourth.dev.m_TransmitChanel.Disconnect();
  station2.dev.m_TransmitChanel.Disconnect();

  EXPECT_TRUE(sims.Stop());
  EXPECT_FALSE(fs::exists(first, ec));
  EXPECT_FALSE(fs::exists(second, ec));
}

}  // namespace
}  // namespace zr3
