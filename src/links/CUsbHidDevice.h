#pragma once
// USB HID layer of a transmit channel: finds calculators among the HID
// devices, opens one by its serial number and carries the channel's frames in
// 64-byte reports (report number 0x3F, payload count, up to 61 payload bytes;
// a report with fewer than 61 ends the frame).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "links/HidBackend.h"
#include "links/Link.h"

namespace zr3 {

class CUsbHidDevice {
 public:
  static constexpr int kSlots = 6;
  static constexpr int kSearchPositions = 128;

  struct Slot {
    char serial[40];
    char path[260];
    uint8_t empty = 1;
  };

  CUsbHidDevice();
  ~CUsbHidDevice() { CloseDevice(); }
  CUsbHidDevice(const CUsbHidDevice&) = delete;
  CUsbHidDevice& operator=(const CUsbHidDevice&) = delete;

  void SetOwner(ILinkOwner* owner) { m_Owner = owner; }
  // The settings whose HID backend is used (none, or no backend there: CurrentHidBackend()).
  void SetSettings(const LinkSettings* settings) { m_Settings = settings; }
  // 1: stop at the first match and keep the search position; 0: from 0, up to 6.
  void SetSearchMode(int mode) { m_SearchMode = mode; }
  int SearchMode() const { return m_SearchMode; }
  int SearchPosition() const { return m_SearchPosition; }

  // What FindDevices may take: the settings' m_HidChoice (a station's calculator).
  const HidDeviceChoice& Choice() const;

  int FindDevices(uint16_t vendor, uint16_t product, const std::string& manufacturer,
                  const std::string& productText);
  // After a FindDevices that found nothing: a calculator that the own claim
  // names but another station claims too (its index in Choice().others, -1:
  // none), and that device.
  int ForeignClaim() const { return m_ForeignClaim; }
  const HidDeviceInfo& ForeignDevice() const { return m_ForeignDevice; }
  int DeviceCount() const { return m_DeviceCount; }
  const Slot& GetSlot(int i) const { return m_Slots[i]; }
  std::string SlotSerial(int i) const;

  int OpenDevice(uint16_t vendor, uint16_t product, int slot);
  int CloseDevice();
  bool IsOpen() const { return m_Open != 0; }
  int WriteReports(const uint8_t* data, size_t n);
  // Appends the frame's payload to `dest` (room bytes at most) and adds its
  // length to *length.
  int HID_ReadFile(uint8_t* dest, size_t room, uint16_t* length, uint32_t timeoutMs);
  // Takes the input reports already there, without waiting and without passing them
  // on as received: their payloads (foreign reports whole) go to `kept`, up to `room`
  // bytes. Returns the byte count of all of them.
  size_t DropPending(uint8_t* kept, size_t room);

  uint16_t InputReportLength() const { return m_InputReportLength; }
  uint16_t OutputReportLength() const { return m_OutputReportLength; }
  void SetWaits(uint32_t readWaitMs, uint32_t writeWaitMs) {
    m_ReadWait = readWaitMs;
    m_WriteWait = writeWaitMs;
  }

 private:
  bool AbortFlag();
  IHidBackend& Backend();
  std::unique_ptr<IHidDevice> OpenPath(const std::string& path, uint16_t vendor, uint16_t product);

  bool Takes(const HidDeviceInfo& d);

  Slot m_Slots[kSlots];
  int m_DeviceCount = 0;
  ILinkOwner* m_Owner = nullptr;
  const LinkSettings* m_Settings = nullptr;
  int m_SearchMode = 1;
  std::unique_ptr<IHidDevice> m_Handle;
  int m_Open = 0;
  uint32_t m_ReadWait = 1500;
  uint32_t m_WriteWait = 1500;
  uint16_t m_InputReportLength = 0;
  uint16_t m_OutputReportLength = 0;
  uint8_t m_ReportBuffer[8192] = {};
  int m_SearchPosition = 0;
  int m_ForeignClaim = -1;
  HidDeviceInfo m_ForeignDevice;
};

}  // namespace zr3
