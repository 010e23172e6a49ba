#pragma once
// Link kind 0: the calculator on USB HID (frames in 64-byte reports).
#include "links/CUsbHidDevice.h"
#include "links/Link.h"

namespace zr3 {

// Identification of the heat calculator on USB.
constexpr uint16_t kCalculatorVendorId = 0x2047;
constexpr uint16_t kCalculatorProductId = 0x0301;
inline constexpr const char* kCalculatorManufacturer = "Texas Instruments";
inline constexpr const char* kCalculatorProduct = "MSP430-based HID Device";

class UsbHidLink final : public ILink {
 public:
  UsbHidLink(LinkSettings& settings, ILinkOwner& owner);
  ~UsbHidLink() override;

  const char* KindName() const override { return "USB HID"; }
  // Opens the calculator of slot m_UsbDeviceIndex found by the last FindDevices.
  bool Connect(int* detail) override;
  bool Disconnect() override;
  bool Write(const uint8_t* data, uint16_t n) override;
  int ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) override;
  int DropPending(uint8_t* kept, size_t room, size_t* dropped) override;

  CUsbHidDevice& Device() { return m_Device; }

 private:
  void Report(LinkError code);  // logs the failure and hands it to the owner
  LinkSettings& m_Settings;
  ILinkOwner& m_Owner;
  CUsbHidDevice m_Device;
};

}  // namespace zr3
