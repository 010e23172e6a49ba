#include "links/UsbHidLink.h"

#include "app/UserInterface.h"

namespace zr3 {

UsbHidLink::UsbHidLink(LinkSettings& settings, ILinkOwner& owner)
    : m_Settings(settings), m_Owner(owner) {
  m_Device.SetOwner(&owner);
  m_Device.SetSettings(&settings);
}

UsbHidLink::~UsbHidLink() {
  // The owner may be going away: close without reporting.
  m_Device.SetOwner(nullptr);
  m_Device.CloseDevice();
}

void UsbHidLink::Report(LinkError code) {
  const std::string text = LinkErrorText(code);
  m_Owner.Log(text);
  m_Owner.OnLinkFailure({code, text});
}

bool UsbHidLink::Connect(int* detail) {
  if (m_Device.OpenDevice(kCalculatorVendorId, kCalculatorProductId, m_Settings.m_UsbDeviceIndex) !=
      hid::kOk) {
    if (detail) *detail = 1;
    Report(LinkError::kHidOpen);
    return false;
  }
  return true;
}

bool UsbHidLink::Disconnect() {
  if (m_Device.IsOpen() && m_Device.CloseDevice() != hid::kOk) Report(LinkError::kHidClose);
  return true;
}

bool UsbHidLink::Write(const uint8_t* data, uint16_t n) {
  const int r = m_Device.WriteReports(data, n);
  if (r == hid::kOk) return true;
  if (r == hid::kAborted) {
    m_Owner.Log("Операция завершена по желанию пользователя!");
    return false;
  }
  Report(LinkError::kHidWrite);
  return false;
}

int UsbHidLink::ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) {
  // New bytes are placed after the *length bytes already held: with *length at 64 they start at
  // buffer + 64.
  const int r = m_Device.HID_ReadFile(buffer + *length, room, length, timeoutMs);
  if (r == hid::kOk) return rd::kFrame;
  if (r == hid::kTimeout) return rd::kTimeout;
  if (r == hid::kAborted) return rd::kAborted;
  return rd::kFailure;
}

int UsbHidLink::DropPending(uint8_t* kept, size_t room, size_t* dropped) {
  *dropped = m_Device.DropPending(kept, room);
  return rd::kFrame;
}

}  // namespace zr3
