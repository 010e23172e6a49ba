#include "links/CTransmitChanel.h"

#include <cstdio>
#include <cstring>

#include "app/Clock.h"
#include "device/CDevice.h"
#include "links/Checksums.h"
#include "links/MapFileLink.h"
#include "links/ModemLink.h"
#include "links/SocketLink.h"

namespace zr3 {
namespace {

constexpr const char* kCaptionInfo = "Информация";

char HexDigit(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10)); }

// Digit value as the original decoder takes it: letters of either case by
// their high nibble, anything else by its low nibble; nothing is rejected.
uint8_t DigitValue(uint8_t c) {
  const uint8_t hi = c & 0xF0;
  return (hi == 0x40 || hi == 0x60) ? static_cast<uint8_t>((c + 9) & 0x0F)
                                    : static_cast<uint8_t>(c & 0x0F);
}

}  // namespace

CTransmitChanel::~CTransmitChanel() {
  // The owner is being destroyed too: close quietly.
  m_Owner = nullptr;
  m_SerialPortObj.SetOwner(nullptr);
  m_UsbDevice.SetOwner(nullptr);
  Disconnect();
}

int CTransmitChanel::SetOwner(CDevice* owner) {
  m_Owner = owner;
  m_SerialPortObj.SetOwner(owner);
  m_UsbDevice.SetOwner(owner);
  return 1;
}

void CTransmitChanel::Log(const std::string& text) {
  if (m_Owner) m_Owner->Log(text);
}

void CTransmitChanel::Report(const std::string& text) {
  if (!m_Owner) return;
  m_Owner->Log(text);
  m_Owner->Message(text, kCaptionInfo, mb::kInformation);
}

bool CTransmitChanel::AbortRequested() { return m_Owner && m_Owner->IsAbortRequested(); }

void CTransmitChanel::OwnerBridge::Log(const std::string& text) { ch_.Log(text); }

int CTransmitChanel::OwnerBridge::Message(const std::string& text, const std::string& caption,
                                          unsigned style) {
  return ch_.m_Owner ? ch_.m_Owner->Message(text, caption, style) : 0;
}

void CTransmitChanel::OwnerBridge::OnBytesReceived(const uint8_t* data, size_t n) {
  if (ch_.m_Owner) ch_.m_Owner->MyOnCharsRecieved(data, n);
}

void CTransmitChanel::OwnerBridge::OnBytesTransmitted(const uint8_t* data, size_t n) {
  if (ch_.m_Owner) ch_.m_Owner->MyOnCharsTransmitted(data, n);
}

bool CTransmitChanel::OwnerBridge::IsAbortRequested() { return ch_.AbortRequested(); }

uint8_t CTransmitChanel::OwnerBridge::GetAbortFlag() {
  return ch_.m_Owner ? ch_.m_Owner->GetAbortFlag() : 0;
}

ILink* CTransmitChanel::LinkOfKind() {
  if (m_Link && m_LinkMadeForKind == m_LinkKind) return m_Link.get();
  if (m_Link) m_Link->Disconnect();
  m_Link.reset();
  switch (m_LinkKind) {
    case link::kModem: m_Link = std::make_unique<ModemLink>(*this, m_Bridge, m_SerialPortObj); break;
    case link::kSocket: m_Link = std::make_unique<SocketLink>(*this, m_Bridge); break;
    case link::kMapFile: m_Link = std::make_unique<MapFileLink>(*this, m_Bridge); break;
    default: break;
  }
  m_LinkMadeForKind = m_LinkKind;
  return m_Link.get();
}

bool CTransmitChanel::Connect(int* detail) {
  if (m_Owner) Log("Открытие канала связи");
  if (detail) *detail = 0;
  switch (m_LinkKind) {
    case link::kUsbHid:
      if (m_UsbDevice.OpenDevice(kCalculatorVendorId, kCalculatorProductId, m_UsbDeviceIndex) !=
          hid::kOk) {
        if (detail) *detail = 1;
        Report("Не удалось открыть USB соединение!!");
        return false;
      }
      return true;
    case link::kSerial:
      m_SerialPortObj.SetModemMode(0);
      if (m_SerialPortObj.Open(m_SerialPortNumber) != 0) {
        if (detail) *detail = 1;
        return false;
      }
      if (m_SerialPortObj.SetLine(m_BaudRate, m_ByteSize, m_StopBits, m_Parity) != 0) {
        m_SerialPortObj.Close();
        return false;
      }
      m_SerialPortObj.ApplyReadTimeouts();
      return true;
    case link::kModem:
    case link::kSocket:
    case link::kMapFile:
      return LinkOfKind()->Connect(detail);
    default:
      Report("Ошибка выполнения CTransmitChanel::Connect!");
      return false;
  }
}

bool CTransmitChanel::Disconnect() {
  switch (m_LinkKind) {
    case link::kUsbHid:
      if (m_UsbDevice.IsOpen() && m_UsbDevice.CloseDevice() != hid::kOk)
        Report("Не удалось корректно закрыть USB соединение!!");
      break;
    case link::kSerial:
      m_SerialPortObj.Close();
      break;
    case link::kModem:
    case link::kSocket:
    case link::kMapFile:
      LinkOfKind()->Disconnect();
      break;
    default:
      if (m_Owner && m_Owner->IsOwnerReady()) Report("Ошибка выполнения CTransmitChanel::Disconnect!");
      break;
  }
  return true;
}

bool CTransmitChanel::PrepareBufferByProtocol(const uint8_t* src, uint16_t n) {
  std::memset(m_TxBuffer, 0, sizeof m_TxBuffer);
  m_TxLength = 0;
  switch (m_Protocol) {
    case framing::kRtu:
    case framing::kRtuX25:
      if (n > kMaxFrame) {
        Report("Ошибка выполнения CTransmitChanel::Send(1.1)!");
        return false;
      }
      if (n < 2) {
        Report("Ошибка выполнения CTransmitChanel::Send(1.2)!");
        return false;
      }
      std::memcpy(m_TxBuffer, src, n);
      if (m_Protocol == framing::kRtuX25) PutCrcLowFirst(m_TxBuffer + n - 2, Crc16X25(src, n - 2));
      m_TxLength = n;
      return true;
    case framing::kAscii: {
      if (2u * n + 1 > kMaxFrame) {
        Report("Ошибка выполнения CTransmitChanel::Send(2.1)!");
        return false;
      }
      if (n < 2) {
        Report("Ошибка выполнения CTransmitChanel::Send(2.2)!");
        return false;
      }
      size_t k = 0;
      m_TxBuffer[k++] = ':';
      for (size_t i = 0; i + 2 < n; ++i) {
        m_TxBuffer[k++] = static_cast<uint8_t>(HexDigit(src[i] >> 4));
        m_TxBuffer[k++] = static_cast<uint8_t>(HexDigit(src[i] & 0x0F));
      }
      const uint8_t lrc = Lrc8(src, n - 2);
      m_TxBuffer[k++] = static_cast<uint8_t>(HexDigit(lrc >> 4));
      m_TxBuffer[k++] = static_cast<uint8_t>(HexDigit(lrc & 0x0F));
      m_TxBuffer[k++] = 0x0D;
      m_TxBuffer[k++] = 0x0A;
      m_TxLength = static_cast<uint16_t>(k);
      return true;
    }
    case framing::kStuffed: {
      if (2u * n + 1 > kMaxFrame) {
        Report("Ошибка выполнения CTransmitChanel::Send(3.1)!");
        return false;
      }
      if (n < 2) {
        Report("Ошибка выполнения CTransmitChanel::Send(3.2)!");
        return false;
      }
      size_t k = 0;
      m_TxBuffer[k++] = 0x7E;
      for (size_t i = 0; i < n; ++i) {
        const uint8_t b = src[i];
        if (b == 0x7E || b == 0x7F || b == 0x7D || b < 0x20) {
          m_TxBuffer[k++] = 0x7D;
          m_TxBuffer[k++] = static_cast<uint8_t>(b ^ 0x20);
        } else {
          m_TxBuffer[k++] = b;
        }
      }
      m_TxBuffer[k++] = 0x7F;
      m_TxLength = static_cast<uint16_t>(k);
      return true;
    }
    case framing::kRaw:
      // Raw blocks have no other rule, but must still fit the buffer.
      if (n > kMaxFrame) {
        Report("Ошибка выполнения CTransmitChanel::Send(5.1)!");
        return false;
      }
      if (n) std::memcpy(m_TxBuffer, src, n);
      m_TxLength = n;
      return true;
    case framing::kTcpHeader: {
      // The header takes 6 bytes and the CRC place is dropped: n - 2 + 6 must fit.
      if (n + 4u > kMaxFrame) {
        Report("Ошибка выполнения CTransmitChanel::Send(4.1)!");
        return false;
      }
      if (n < 2) {
        Report("Ошибка выполнения CTransmitChanel::Send(4.2)!");
        return false;
      }
      const uint16_t body = static_cast<uint16_t>(n - 2);
      m_TxBuffer[0] = static_cast<uint8_t>(m_TransactionCounter >> 8);
      m_TxBuffer[1] = static_cast<uint8_t>(m_TransactionCounter & 0xFF);
      m_TxBuffer[2] = 0;
      m_TxBuffer[3] = 0;
      m_TxBuffer[4] = static_cast<uint8_t>(body >> 8);
      m_TxBuffer[5] = static_cast<uint8_t>(body & 0xFF);
      ++m_TransactionCounter;
      std::memcpy(m_TxBuffer + 6, src, body);
      m_TxLength = static_cast<uint16_t>(6 + body);
      return true;
    }
    default:
      Report("Ошибка выполнения CTransmitChanel::PrepareBufferByProtocol(4.1)!");
      return false;
  }
}

bool CTransmitChanel::WriteData(const uint8_t* src, uint16_t n) {
  if (!PrepareBufferByProtocol(src, n)) return false;
  switch (m_LinkKind) {
    case link::kUsbHid: {
      const int r = m_UsbDevice.WriteReports(m_TxBuffer, m_TxLength);
      if (r == hid::kOk) return true;
      if (r == hid::kAborted) {
        Log("Операция завершена по желанию пользователя!");
        return false;
      }
      Report("Не удалось записать данные в USB порт!");
      return false;
    }
    case link::kSerial:
      return m_SerialPortObj.WriteData(m_TxBuffer, m_TxLength) == 0;
    case link::kModem:
    case link::kSocket:
    case link::kMapFile:
      return LinkOfKind()->Write(m_TxBuffer, m_TxLength);
    default:
      Report("Ошибка выполнения CTransmitChanel::WriteData!");
      return false;
  }
}

int CTransmitChanel::CheckFrame(uint8_t* dest, uint16_t /*size*/, uint16_t* length) {
  // ReadData has made sure the received bytes fit the destination.
  // Echo of our own transmission: the answer starts after it.
  uint16_t start = 0;
  if (m_TxLength > 0 && m_RxLength >= m_TxLength &&
      std::memcmp(m_RxBuffer, m_TxBuffer, m_TxLength) == 0)
    start = m_TxLength;
  const uint8_t* f = m_RxBuffer + start;
  const size_t len = m_RxLength - start;

  switch (m_Protocol) {
    case framing::kRtu:
    case framing::kRtuX25: {
      if (len < 5) return -1;
      const uint16_t crc = m_Protocol == framing::kRtu ? Crc16Modbus(f, len - 2) : Crc16X25(f, len - 2);
      if (crc != GetCrcLowFirst(f + len - 2)) return -1;
      const uint8_t fc = m_TxBuffer[1];
      const bool exception = (f[1] & 0x80) != 0;
      const size_t count = (static_cast<size_t>(m_TxBuffer[4]) << 8) | m_TxBuffer[5];
      bool accept = true;
      if (fc == 3 || fc == 4) accept = exception || len == 2 * count + 5;
      else if (fc == 16) accept = exception || len == 8;
      else if (fc == 0x48) accept = exception || len == (count == 0 ? 8 : 2 * count + 8);
      if (!accept) return -1;
      std::memcpy(dest, f, len);
      *length = static_cast<uint16_t>(len);
      return rd::kFrame;
    }
    case framing::kAscii: {
      if (len <= 3) return -1;
      int state = 0;
      size_t colon = 0, lf = 0;
      for (size_t i = 0; i < len; ++i) {
        const uint8_t c = f[i];
        if (c == ':') {
          state = 1;
          colon = i;
        } else if (c == 0x0D && state == 1) {
          state = 2;
        } else if (c == 0x0A && state == 2) {
          state = 3;
          lf = i;
        }
      }
      if (state != 3 || lf <= colon) return -1;
      // Digits between ":" and the CR before the LF; an odd last digit pairs
      // with that CR.
      const size_t digits = lf - 1 > colon ? lf - 1 - (colon + 1) : 0;
      const size_t bytes = (digits + 1) / 2;
      for (size_t k = 0; k < bytes; ++k) {
        const uint8_t hi = DigitValue(f[colon + 1 + 2 * k]);
        const uint8_t lo = DigitValue(f[colon + 2 + 2 * k]);
        dest[k] = static_cast<uint8_t>((hi << 4) | lo);
      }
      *length = static_cast<uint16_t>(bytes);
      if (bytes == 0) return rd::kBad;
      return Lrc8(dest, bytes - 1) == dest[bytes - 1] ? rd::kFrame : rd::kBad;
    }
    case framing::kStuffed: {
      if (len <= 3) return -1;
      int state = 0;
      size_t open = 0, close = 0;
      for (size_t i = 0; i < len; ++i) {
        if (f[i] == 0x7E) {
          state = 1;
          open = i;
        } else if (f[i] == 0x7F && state == 1) {
          state = 2;
          close = i;
        }
      }
      if (state != 2 || close <= open) return -1;
      size_t k = 0;
      for (size_t i = open + 1; i < close; ++i) {
        if (f[i] == 0x7D) {
          if (i + 1 >= close) break;  // a stuffing mark with nothing after it
          dest[k++] = static_cast<uint8_t>(f[++i] ^ 0x20);
        } else {
          dest[k++] = f[i];
        }
      }
      *length = static_cast<uint16_t>(k);
      if (k < 2) return rd::kBad;
      return Crc16Modbus(dest, k - 2) == GetCrcLowFirst(dest + k - 2) ? rd::kFrame : rd::kBad;
    }
    case framing::kRaw:
      std::memcpy(dest, f, len);
      *length = static_cast<uint16_t>(len);
      return rd::kFrame;
    case framing::kTcpHeader: {
      // No echo suppression here: the header is looked for at the start.
      if (m_RxLength < 6) return -1;
      const size_t body = (static_cast<size_t>(m_RxBuffer[4]) << 8) | m_RxBuffer[5];
      if (m_RxLength < 6 + body) return -1;
      std::memcpy(dest, m_RxBuffer + 6, body);
      *length = static_cast<uint16_t>(body);
      return rd::kFrame;
    }
    default:
      Report("Ошибка выполнения CTransmitChanel::ReadData!\r\n");
      return rd::kFailure;
  }
}

int CTransmitChanel::ReadData(uint8_t* dest, uint16_t size, uint16_t* length, uint32_t timeoutMs) {
  const uint64_t start = Clock().TickMs();
  if (dest && size) std::memset(dest, 0, size);
  uint16_t dummy = 0;
  if (!length) length = &dummy;
  *length = 0;
  std::memset(m_RxBuffer, 0, sizeof m_RxBuffer);
  m_RxLength = 0;
  for (;;) {
    if (AbortRequested()) return rd::kAborted;
    const uint64_t elapsed = Clock().TickMs() - start;
    if (elapsed >= timeoutMs) return m_RxLength ? rd::kBad : rd::kTimeout;
    // The lower layer gets what is left of the overall timeout.
    const uint32_t left = static_cast<uint32_t>(timeoutMs - elapsed);
    const uint16_t room = static_cast<uint16_t>(kMaxFrame - m_RxLength);
    switch (m_LinkKind) {
      case link::kUsbHid: {
        const int r = m_UsbDevice.HID_ReadFile(m_RxBuffer + m_RxLength, room, &m_RxLength, left);
        if (r == hid::kTimeout) return m_RxLength ? rd::kBad : rd::kTimeout;
        if (r == hid::kAborted) return rd::kAborted;
        if (r != hid::kOk) return rd::kFailure;
        break;
      }
      case link::kSerial: {
        const int r = m_SerialPortObj.ReadData(m_RxBuffer + m_RxLength, room, &m_RxLength, left);
        if (r == 1) return m_RxLength ? rd::kBad : rd::kTimeout;
        if (r != 0) return r;
        break;
      }
      // The modem link also watches for the modem's line-loss messages.
      case link::kModem:
      case link::kSocket:
      case link::kMapFile: {
        const int r = LinkOfKind()->ReadSome(m_RxBuffer, room, &m_RxLength, left);
        if (r == rd::kTimeout) return m_RxLength ? rd::kBad : rd::kTimeout;
        if (r != rd::kFrame) return r;
        break;
      }
      default:
        Report("Ошибка выполнения CTransmitChanel::ReadData!\r\n");
        return rd::kFailure;
    }
    if (m_RxLength > size) {
      Report("Возможно переполнение буфера в CTransmitChanel::ReadData!\r\n");
      return rd::kFailure;
    }
    const int r = CheckFrame(dest, size, length);
    if (r >= 0) return r;
  }
}

}  // namespace zr3
