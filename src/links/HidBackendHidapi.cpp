// Real devices through hidapi (its hidraw backend). Without hidapi the build
// takes HidBackendNone.cpp instead.
#ifdef ZR3_HAVE_HIDAPI
#include <hidapi.h>

#include <cctype>
#include <filesystem>

#include "links/HidBackend.h"
#include "links/HidBackendInternal.h"

namespace zr3 {
namespace {

using hid_detail::AppendUtf8;
using hid_detail::IdleOnClock;

std::string WideToUtf8(const wchar_t* w) {
  std::string out;
  if (!w) return out;
  for (; *w; ++w) AppendUtf8(out, static_cast<uint32_t>(*w));
  return out;
}

// The USB port a hidraw node hangs off ("1-1.3": bus 1, hub port 1, port 3),
// from its sysfs device link; empty when it is not a USB device.
std::string UsbPortOf(const std::string& devPath) {
  namespace fs = std::filesystem;
  const std::string prefix = "/dev/";
  if (devPath.rfind(prefix, 0) != 0) return {};
  std::error_code ec;
  const fs::path dev =
      fs::canonical(fs::path("/sys/class/hidraw") / devPath.substr(prefix.size()) / "device", ec);
  if (ec) return {};
  std::string port;
  for (const auto& part : dev) {
    const std::string c = part.string();
    // A USB device's own name: digits, '-', then digits and dots (no ':').
    const auto dash = c.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == c.size()) continue;
    bool usb = true;
    for (size_t i = 0; i < c.size() && usb; ++i)
      usb =
          i == dash || std::isdigit(static_cast<unsigned char>(c[i])) || (i > dash && c[i] == '.');
    if (usb) port = c;
  }
  return port;
}

bool HidapiInit() {
  static const bool ok = hid_init() == 0;
  return ok;
}

// Report lengths are not exposed by hidapi; the calculator's are 64 both ways.
constexpr uint16_t kDefaultReportLength = 64;

class HidapiDevice final : public IHidDevice {
 public:
  HidapiDevice(hid_device* dev, HidDeviceInfo info) : dev_(dev), info_(std::move(info)) {}
  ~HidapiDevice() override { hid_close(dev_); }
  const HidDeviceInfo& Info() const override { return info_; }

  int WriteReport(const uint8_t* report, size_t n, uint32_t) override {
    const int r = hid_write(dev_, report, n);
    return r < 0 ? hid::kFailed : hid::kOk;
  }
  int ReadReport(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) override {
    *got = 0;
    const int r = hid_read_timeout(dev_, buf, room, static_cast<int>(waitMs));
    if (r < 0) return hid::kFailed;
    if (r == 0) {
      IdleOnClock(waitMs);
      return hid::kTimeout;
    }
    *got = static_cast<size_t>(r);
    return hid::kOk;
  }

 private:
  hid_device* dev_;
  HidDeviceInfo info_;
};

class HidapiBackend final : public IHidBackend {
 public:
  std::vector<HidDeviceInfo> Enumerate() override {
    std::vector<HidDeviceInfo> out;
    if (!HidapiInit()) return out;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d; d = d->next) out.push_back(ToInfo(d));
    hid_free_enumeration(list);
    return out;
  }
  std::unique_ptr<IHidDevice> Open(const std::string& path) override {
    if (!HidapiInit()) return nullptr;
    HidDeviceInfo info;
    bool found = false;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d; d = d->next) {
      if (d->path && path == d->path) {
        info = ToInfo(d);
        found = true;
        break;
      }
    }
    hid_free_enumeration(list);
    if (!found) return nullptr;
    hid_device* dev = hid_open_path(path.c_str());
    if (!dev) return nullptr;
    return std::make_unique<HidapiDevice>(dev, std::move(info));
  }

 private:
  static HidDeviceInfo ToInfo(const hid_device_info* d) {
    HidDeviceInfo info;
    info.path = d->path ? d->path : "";
    info.port = UsbPortOf(info.path);
    info.vendorId = d->vendor_id;
    info.productId = d->product_id;
    info.manufacturer = WideToUtf8(d->manufacturer_string);
    info.product = WideToUtf8(d->product_string);
    info.serial = WideToUtf8(d->serial_number);
    info.inputReportLength = kDefaultReportLength;
    info.outputReportLength = kDefaultReportLength;
    return info;
  }
};

}  // namespace

std::unique_ptr<IHidBackend> MakeHidapiBackend() { return std::make_unique<HidapiBackend>(); }

}  // namespace zr3
#endif
