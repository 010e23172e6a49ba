#include "links/CUsbHidDevice.h"

#include <algorithm>
#include <cstring>

#include "app/Clock.h"
#include "app/UserInterface.h"

namespace zr3 {
namespace {

// Report waits are cut into slices so that an abort is seen quickly.
constexpr uint32_t kWaitSliceMs = 50;
constexpr uint32_t kReportPauseMs = 10;
// Bytes before the payload: the report id, the payload count plus one, and the payload count.
constexpr size_t kReportHeader = 3;

// The empty flag is what the other methods test; the filler text in serial is not returned by
// SlotSerial while it is set.
void MarkEmpty(CUsbHidDevice::Slot& s) {
  std::memset(s.serial, 0x01, sizeof s.serial);
  s.serial[sizeof s.serial - 1] = 0;
  std::memset(s.path, 0, sizeof s.path);
  s.empty = 1;
}

// Cuts text that is too long to size - 1 bytes and ends it with a zero; size must be at least 1.
void CopyText(char* dst, size_t size, const std::string& src) {
  const size_t n = std::min(size - 1, src.size());
  std::memcpy(dst, src.data(), n);
  dst[n] = 0;
}

}  // namespace

CUsbHidDevice::CUsbHidDevice() {
  for (auto& s : m_Slots) MarkEmpty(s);
}

bool CUsbHidDevice::AbortFlag() { return m_Owner && m_Owner->IsAbortRequested(); }

const HidDeviceChoice& CUsbHidDevice::Choice() const {
  static const HidDeviceChoice kAny;
  return m_Settings ? m_Settings->m_HidChoice : kAny;
}

// A backend given in the settings takes precedence over the common one.
IHidBackend& CUsbHidDevice::Backend() {
  if (m_Settings && m_Settings->m_HidBackend) return *m_Settings->m_HidBackend;
  return CurrentHidBackend();
}

std::string CUsbHidDevice::SlotSerial(int i) const {
  if (i < 0 || i >= kSlots || m_Slots[i].empty) return {};
  return std::string(m_Slots[i].serial, strnlen(m_Slots[i].serial, sizeof m_Slots[i].serial));
}

// The ids are checked again on the opened device, because the path may by now lead to a different
// one. On a mismatch the handle is released on return.
std::unique_ptr<IHidDevice> CUsbHidDevice::OpenPath(const std::string& path, uint16_t vendor,
                                                    uint16_t product) {
  auto dev = Backend().Open(path);
  if (!dev) return nullptr;
  if (dev->Info().vendorId != vendor || dev->Info().productId != product) return nullptr;
  return dev;
}

// A device named by the own claim (both of its parts, where given) and by no
// other station's; the first one that another station claims too is kept as
// the reason why nothing was found.
bool CUsbHidDevice::Takes(const HidDeviceInfo& d) {
  const HidDeviceChoice& choice = Choice();
  const HidDeviceChoice::Claim& own = choice.own;
  if (!own.path.empty() && !HidClaimNamesPath(own, d)) return false;
  if (!own.serial.empty() && !HidClaimNamesSerial(own, d)) return false;
  for (size_t i = 0; i < choice.others.size(); ++i) {
    const HidDeviceChoice::Claim& other = choice.others[i];
    if (!HidClaimNamesPath(other, d) && !HidClaimNamesSerial(other, d)) continue;
    // Without a claim of its own the station simply leaves the others' devices alone.
    if (m_ForeignClaim < 0 && (!own.path.empty() || !own.serial.empty())) {
      m_ForeignClaim = static_cast<int>(i);
      m_ForeignDevice = d;
    }
    return false;
  }
  return true;
}

int CUsbHidDevice::FindDevices(uint16_t vendor, uint16_t product, const std::string& manufacturer,
                               const std::string& productText) {
  for (auto& s : m_Slots) MarkEmpty(s);
  m_DeviceCount = 0;
  m_ForeignClaim = -1;
  m_ForeignDevice = {};
  if (m_SearchMode == 0 || m_SearchPosition >= kSearchPositions || m_SearchPosition < 0)
    m_SearchPosition = 0;
  // The enumeration already carries each device's strings (the socket backend
  // connects to every device for them), so a candidate needs no extra open.
  const std::vector<HidDeviceInfo> present = Backend().Enumerate();
  for (int turn = 0; turn < kSearchPositions; ++turn) {
    const size_t pos = static_cast<size_t>(m_SearchPosition);
    if (pos < present.size()) {
      const HidDeviceInfo& d = present[pos];
      if (d.vendorId == vendor && d.productId == product && Takes(d)) {
        if (m_DeviceCount < kSlots)
          CopyText(m_Slots[m_DeviceCount].path, sizeof m_Slots[0].path, d.path);
        if (d.manufacturer == manufacturer && d.product == productText) {
          if (m_DeviceCount > kSlots - 1) break;
          Slot& s = m_Slots[m_DeviceCount];
          s.empty = 0;
          CopyText(s.serial, sizeof s.serial, d.serial);
          ++m_DeviceCount;
          if (m_SearchMode == 1) break;  // the position stays at this device
        }
      }
    }
    m_SearchPosition = (m_SearchPosition + 1) % kSearchPositions;
  }
  return m_DeviceCount;
}

int CUsbHidDevice::OpenDevice(uint16_t vendor, uint16_t product, int slot) {
  CloseDevice();
  if (slot < 0 || slot >= kSlots || m_Slots[slot].empty) return hid::kNotOpen;
  auto dev = OpenPath(m_Slots[slot].path, vendor, product);
  if (!dev) return hid::kOpenFailed;
  if (dev->Info().serial.substr(0, sizeof m_Slots[0].serial - 1) != SlotSerial(slot))
    return hid::kOpenFailed;
  const HidDeviceInfo info = dev->Info();
  m_Handle = std::move(dev);
  m_Open = 1;
  if (info.inputReportLength) m_InputReportLength = info.inputReportLength;
  if (info.outputReportLength) m_OutputReportLength = info.outputReportLength;
  if (m_InputReportLength > sizeof m_ReportBuffer || m_OutputReportLength > sizeof m_ReportBuffer ||
      m_OutputReportLength < kReportHeader + hid::kPayloadPerReport) {
    if (m_Owner) {
      const std::string text = LinkErrorText(LinkError::kHidReportLength);
      m_Owner->Log(text);
      m_Owner->OnLinkFailure({LinkError::kHidReportLength, text});
    }
    return hid::kOpenFailed;
  }
  return hid::kOk;
}

// The handle and the open flag are dropped together. A flag without a handle is cleared and
// answered with kBadHandle; a second close gives kNotOpen.
int CUsbHidDevice::CloseDevice() {
  if (!m_Open) return hid::kNotOpen;
  if (!m_Handle) {
    m_Open = 0;
    return hid::kBadHandle;
  }
  m_Handle.reset();
  m_Open = 0;
  return hid::kOk;
}

// Cuts the data into payloads of kPayloadPerReport; the first shorter one is the last. When n is
// an exact multiple, an empty report must follow: twice the payload size gives two full reports
// and one with count 0. With n = 0 a single empty report goes out.
int CUsbHidDevice::WriteReports(const uint8_t* data, size_t n) {
  size_t remaining = n;
  int result = hid::kOk;
  bool last = false;
  size_t offset = 0;
  uint8_t report[sizeof m_ReportBuffer];
  while (result == hid::kOk && !last) {
    // Polled before each report, so a stop can leave a block partly sent.
    if (AbortFlag()) return hid::kAborted;
    size_t chunk = hid::kPayloadPerReport;
    if (remaining < hid::kPayloadPerReport) {
      chunk = remaining;
      last = true;
    }
    if (!m_Open || !m_Handle) {
      result = hid::kNotOpen;
      break;
    }
    const size_t len = m_OutputReportLength;
    // The report must hold the header and a full payload and fit the local buffer, or the copy
    // below would run past it.
    if (len < kReportHeader + hid::kPayloadPerReport || len > sizeof report) return hid::kFailed;
    std::memset(report, 0, len);
    report[0] = hid::kReportId;
    // A payload of 5 bytes gives 6 here and 5 in the next byte; the rest of the report stays zero.
    report[1] = static_cast<uint8_t>(chunk + 1);
    report[2] = static_cast<uint8_t>(chunk);
    if (chunk) std::memcpy(report + kReportHeader, data + offset, chunk);
    offset += chunk;
    remaining -= chunk;
    result = m_Handle->WriteReport(report, len, m_WriteWait);
    if (result == hid::kFailed) return hid::kFailed;
    if (result != hid::kOk) break;
    // The owner sees the whole report with header and padding, not only the payload.
    if (m_Owner) m_Owner->OnBytesTransmitted(report, len);
    if (!last) Clock().SleepMs(kReportPauseMs);
  }
  return result;
}

int CUsbHidDevice::HID_ReadFile(uint8_t* dest, size_t room, uint16_t* length, uint32_t timeoutMs) {
  const uint64_t start = Clock().TickMs();
  if (room) std::memset(dest, 0, room);
  size_t count = 0;
  for (;;) {
    if (AbortFlag()) return hid::kAborted;
    if (!m_Open || !m_Handle) return hid::kNotOpen;
    const size_t len =
        std::min<size_t>(m_InputReportLength ? m_InputReportLength : 64, sizeof m_ReportBuffer);
    std::memset(m_ReportBuffer, 0, sizeof m_ReportBuffer);
    // One report: wait up to the read wait, in slices, but not past the
    // overall timeout.
    size_t got = 0;
    uint32_t waited = 0;
    for (;;) {
      const uint32_t slice = std::min(kWaitSliceMs, m_ReadWait - waited);
      const int r = m_Handle->ReadReport(m_ReportBuffer, len, slice, &got);
      if (r == hid::kFailed) return hid::kFailed;
      if (r == hid::kOk) break;
      waited += slice;
      if (AbortFlag()) return hid::kAborted;
      if (waited >= m_ReadWait || Clock().TickMs() - start > timeoutMs) break;
    }
    if (got > 0) {
      if (m_Owner) m_Owner->OnBytesReceived(m_ReportBuffer, got);
      const size_t payload = got < 2 ? 0 : m_ReportBuffer[2];
      if (got >= 2 && count + payload > room) return hid::kNoRoom;
      // Foreign reports, and a count beyond the bytes of the report, are skipped.
      if (got >= 2 && m_ReportBuffer[0] == hid::kReportId && kReportHeader + payload <= got) {
        std::memcpy(dest + count, m_ReportBuffer + kReportHeader, payload);
        count += payload;
        // Counted at once: a frame cut off by the timeout still shows as bytes
        // received.
        if (length) *length = static_cast<uint16_t>(*length + payload);
        if (payload < hid::kPayloadPerReport) return hid::kOk;
      }
    }
    // Checked on every turn, not only after a silent wait: a device that keeps
    // sending reports that never end a frame must not hold the read forever.
    if (Clock().TickMs() - start > timeoutMs) return hid::kTimeout;
  }
}

size_t CUsbHidDevice::DropPending(uint8_t* kept, size_t room) {
  // Bounded: a device that keeps sending must not hold the request back.
  constexpr int kMostReports = 256;
  size_t total = 0;
  if (!m_Open || !m_Handle) return 0;
  const size_t len =
      std::min<size_t>(m_InputReportLength ? m_InputReportLength : 64, sizeof m_ReportBuffer);
  for (int i = 0; i < kMostReports; ++i) {
    size_t got = 0;
    if (m_Handle->ReadReport(m_ReportBuffer, len, 0, &got) != hid::kOk || got == 0) break;
    const uint8_t* bytes = m_ReportBuffer;
    size_t n = got;
    if (got >= kReportHeader && m_ReportBuffer[0] == hid::kReportId &&
        kReportHeader + m_ReportBuffer[2] <= got) {
      bytes += kReportHeader;
      n = m_ReportBuffer[2];
    }
    if (total < room) std::memcpy(kept + total, bytes, std::min(n, room - total));
    total += n;
  }
  return total;
}

}  // namespace zr3
