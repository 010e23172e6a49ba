#include "devices/CDevice.h"

#include "app/Clock.h"
#include "app/Cp1251.h"
#include "links/ExchangeLine.h"

namespace zr3 {

CDevice::CDevice(bool stand) : m_Stand(stand), m_Stop(m_Closing.Token()) {
  m_TransmitChanel.SetOwner(this);
}

CDevice::~CDevice() {
  m_Closing.Cancel();
  m_TransmitChanel.SetOwner(nullptr);
  if (m_LogFile) std::fclose(m_LogFile);
}

void CDevice::SetMode(int mode) {
  m_Mode = mode;
  const int on = mode == 0 ? 1 : 0;
  m_LogToFile = 0;
  m_MonitorFlag = on;
  m_MessageFlag = on;
  m_StatusFlag = on;
  m_InfoFlag = on;
  if (m_LogFile) std::fclose(m_LogFile);
  m_LogFile = nullptr;
}

void CDevice::Log(const std::string& text) {
  const std::string line = text + "\r\n";
  if (m_LogToFile && m_LogFile) {
    std::lock_guard<std::mutex> lock(m_LogLock);
    const std::string bytes = cp1251::FromUtf8(line);
    std::fwrite(bytes.data(), 1, bytes.size(), m_LogFile);
    std::fflush(m_LogFile);
  }
  if (m_MonitorFlag && m_OwnerWindow) m_OwnerWindow->OnLog(line);
}

int CDevice::Message(const std::string& text, const std::string& caption, unsigned style) {
  return Message(text, caption, style, StopToken());
}

int CDevice::Message(const std::string& text, const std::string& caption, unsigned style,
                     const CancellationToken& withdrawnBy) {
  if (!m_MessageFlag || !m_OwnerWindow) return 0;  // silent: every question is "no"
  return m_OwnerWindow->Ask(Question{text, caption, style, withdrawnBy});
}

void CDevice::SetStopToken(CancellationToken stop) {
  std::lock_guard<std::mutex> lock(m_StopLock);
  m_Stop = std::move(stop);
}

void CDevice::ClearStopToken() {
  std::lock_guard<std::mutex> lock(m_StopLock);
  m_Stop = m_Closing.Token();
}

CancellationToken CDevice::StopToken() const {
  std::lock_guard<std::mutex> lock(m_StopLock);
  return m_Stop;
}

bool CDevice::IsAbortRequested() {
  // The poll keeps its 1 ms also while the stop is unseen: the links' loops
  // are paced by it.
  if (m_StopUnseen.load() > 0) return CancellationToken().Wait(1);
  return StopToken().Wait(1);
}

CDevice::FailureBox CDevice::LinkFailureBox(LinkError code) {
  switch (code) {
    // The modem's dialogue and the device's answers warn.
    case LinkError::kModem:
    case LinkError::kDeviceException:
    case LinkError::kBadAnswer: return {"Информация", mb::kExclamation};
    case LinkError::kNoAnswer: return {"Ошибка", mb::kExclamation};
    default: return {"Информация", mb::kInformation};
  }
}

void CDevice::OnLinkFailure(const LinkFailure& failure) {
  const FailureBox box = LinkFailureBox(failure.code);
  Message(failure.text, box.caption, box.style);
}

void CDevice::ExchangeHook(bool transmitted, const uint8_t* data, size_t n) {
  IUserInterface* window = m_OwnerWindow;
  if (m_StatusFlag && window) {
    window->OnLamp(m_Stand ? (transmitted ? Lamp::kStandTransmit : Lamp::kStandReceive)
                           : (transmitted ? Lamp::kDeviceTransmit : Lamp::kDeviceReceive));
  }
  std::string header;
  if (!gExchangeHeader(m_TransmitChanel, m_Stand, transmitted, n, &header)) {
    std::string text = "Ошибка выполнения ";
    text += m_Stand ? "CPln5::" : "CHeatMeter::";
    text += transmitted ? "MyOnCharsTransmitted!" : "MyOnCharsRecieved!";
    Log(text);
    Message(text, "Информация", mb::kInformation);
  }
  const std::string prefix = m_Stand ? "ПЛН5" : "Прибор";
  Log(gExchangeLine(prefix + header, data, n, Clock().LocalNow()));
  if (!transmitted && window) window->OnProgress("");
}

}  // namespace zr3
