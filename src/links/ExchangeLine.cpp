#include "links/ExchangeLine.h"

#include <cstdio>

#include "app/Clock.h"
#include "device/CDevice.h"
#include "links/CTransmitChanel.h"

namespace zr3 {
namespace {

// Lamp timers per device and direction.
constexpr int kStandReceiveTimer = 1030;
constexpr int kStandTransmitTimer = 1032;

}  // namespace

bool gExchangeHeader(const CTransmitChanel& ch, bool stand, bool transmitted, size_t n,
                     std::string* header) {
  char buf[160];
  const int len = static_cast<int>(n);
  switch (ch.m_LinkKind) {
    case link::kUsbHid:
      if (stand)
        std::snprintf(buf, sizeof buf, transmitted ? "(%.4d) USB%d Out" : "(%.4d) USB%d In ", len,
                      ch.m_SerialPortNumber);
      else
        std::snprintf(buf, sizeof buf, transmitted ? "(%.4d) USB Out" : "(%.4d) USB In ", len);
      break;
    case link::kSerial:
    case link::kModem:
      std::snprintf(buf, sizeof buf, transmitted ? "(%.4d) COM%d Out" : "(%.4d) COM%d In ", len,
                    ch.m_SerialPortNumber);
      break;
    case link::kSocket: {
      const char* fmt = ch.m_StreamFlag ? (transmitted ? "(%.4d) TCP %s:%.5d Out" : "(%.4d) TCP %s:%.5d In ")
                                        : (transmitted ? "(%.4d) UDP %s:%.5d Out" : "(%.4d) UDP %s:%.5d In ");
      std::snprintf(buf, sizeof buf, fmt, len, ch.m_Host.c_str(), static_cast<int>(ch.m_Port));
      break;
    }
    case link::kMapFile:
      std::snprintf(buf, sizeof buf, transmitted ? "(%.4d) MAP%d Out" : "(%.4d) MAP%d In ", len,
                    ch.m_MapFileNumber + 1);
      break;
    default:
      header->clear();
      return false;
  }
  *header = buf;
  return true;
}

std::string gExchangeLine(const std::string& prefixHeader, const uint8_t* data, size_t n,
                          const SystemTime& now) {
  std::string bytes;
  bytes.reserve(n * 3);
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    bytes += kHex[data[i] >> 4];
    bytes += kHex[data[i] & 0x0F];
    bytes += ' ';
  }
  char head[96];
  std::snprintf(head, sizeof head, " ->: %.2d мин. :%.2d с. :%.3d мс==>>  ", now.minute, now.second,
                now.milliseconds);
  std::string line = prefixHeader;
  line += head;
  line += bytes;
  line += ' ';
  return line;
}

int gExchangeHook(CDevice& device, bool stand, bool transmitted, const uint8_t* data, size_t n) {
  IDeviceObserver* window = device.GetOwnerWindow();
  if (device.m_StatusFlag && window) {
    const int timer = stand ? (transmitted ? kStandTransmitTimer : kStandReceiveTimer)
                            : (transmitted ? kLampTransmitTimer : kLampReceiveTimer);
    window->OnLamp(timer, 1);
  }
  std::string header;
  if (!gExchangeHeader(device.m_TransmitChanel, stand, transmitted, n, &header)) {
    std::string text = "Ошибка выполнения ";
    text += stand ? "CPln5::" : "CHeatMeter::";
    text += transmitted ? "MyOnCharsTransmitted!" : "MyOnCharsRecieved!";
    device.Log(text);
    device.Message(text, "Информация", mb::kInformation);
  }
  const std::string prefix = stand ? "ПЛН5" : "Прибор";
  device.Log(gExchangeLine(prefix + header, data, n, Clock().LocalNow()));
  if (!transmitted && window) window->OnProgress("");
  return 0;
}

}  // namespace zr3
