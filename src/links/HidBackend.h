#pragma once
// What the USB HID layer sits on. Three backends, one file each
// (HidBackendHidapi.cpp, HidBackendSocket.cpp, in-process in sim/; a build
// without hidapi takes HidBackendNone.cpp): hidapi (hidraw) for real
// devices; simulated devices over Unix sockets in a folder; and in-process
// devices (tests, training mode). The composition root picks one and hands
// it down through LinkSettings::m_HidBackend; a backend installed for the
// process is the default of links given none.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zr3 {

namespace hid {
// Result codes of the USB layer.
constexpr int kOk = 0;
constexpr int kNotOpen = 2;     // not open, or the slot is empty
constexpr int kOpenFailed = 3;  // could not open the device of the slot
constexpr int kTimeout = 4;
constexpr int kFailed = 5;     // transfer failed (device gone, socket closed)
constexpr int kBadHandle = 6;  // invalid handle at close
constexpr int kNoRoom = 7;     // the answer does not fit the room offered
constexpr int kAborted = 8;    // the owner's stop was requested
constexpr uint8_t kReportId = 0x3F;
constexpr size_t kPayloadPerReport = 61;
}  // namespace hid

struct HidDeviceInfo {
  std::string path;  // device path (for the socket backend: the socket's path)
  // Where the device is plugged in, stable across re-plugging: the USB port
  // ("1-1.3", hidapi on hidraw) or the socket's file name; empty: unknown.
  std::string port;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string manufacturer;         // UTF-8
  std::string product;              // UTF-8
  std::string serial;               // UTF-8
  uint16_t inputReportLength = 0;   // bytes, report number included
  uint16_t outputReportLength = 0;  // bytes, report number included
};

// Which devices one USB object may take: a station's own calculator, never
// another station's. Nothing set: the first device that matches.
struct HidDeviceChoice {
  struct Claim {
    std::string path;    // device path or port (HidDeviceInfo::port); empty: none
    std::string serial;  // empty: none
    std::string owner;   // who claims it, for the operator's messages (a station's name)
  };
  Claim own;                  // both empty: any device no other claims
  std::vector<Claim> others;  // what the other stations claim
};

// Claimed by path (its path or port) or by serial.
bool HidClaimNamesPath(const HidDeviceChoice::Claim& c, const HidDeviceInfo& d);
bool HidClaimNamesSerial(const HidDeviceChoice::Claim& c, const HidDeviceInfo& d);

// One open device interface. Used by one thread at a time.
class IHidDevice {
 public:
  virtual ~IHidDevice() = default;
  virtual const HidDeviceInfo& Info() const = 0;
  // Sends one output report of exactly Info().outputReportLength bytes; byte 0 is
  // the report number. hid::kOk, kTimeout or kFailed.
  virtual int WriteReport(const uint8_t* report, size_t n, uint32_t waitMs) = 0;
  // Waits at most `waitMs` for one input report and copies up to `room` bytes
  // of it into `buf` (*got = byte count). hid::kOk, kTimeout when no report came
  // (an in-process device sleeps `waitMs` on zr3::Clock() first), kFailed when
  // the device is gone.
  virtual int ReadReport(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) = 0;
};

class IHidBackend {
 public:
  virtual ~IHidBackend() = default;
  // Present device interfaces in a stable order.
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;
  // Opens a device path; nullptr when it cannot be opened now.
  virtual std::unique_ptr<IHidDevice> Open(const std::string& path) = 0;
};

// Installs an in-process backend for the whole process (nullptr removes it).
// The caller keeps ownership. Install only while no link is in use.
void InstallHidBackend(IHidBackend* backend);
// The process default: the installed one, else hidapi (or a backend that
// finds nothing when the program was built without hidapi).
IHidBackend& CurrentHidBackend();

// Simulated devices: every Unix-domain socket file directly in `dir`, in name
// order.
std::unique_ptr<IHidBackend> MakeSocketHidBackend(const std::string& dir);
// Real devices through hidapi; finds nothing without hidapi.
std::unique_ptr<IHidBackend> MakeHidapiBackend();

class ScopedHidBackend {
 public:
  explicit ScopedHidBackend(IHidBackend& backend);
  ~ScopedHidBackend();
  ScopedHidBackend(const ScopedHidBackend&) = delete;
  ScopedHidBackend& operator=(const ScopedHidBackend&) = delete;

 private:
  IHidBackend* previous_;
};

}  // namespace zr3
