#pragma once
// Abstract base of the device objects (the heat calculator and the test
// stand). The transmit channel and the protocol engine know their owner only
// through these operations. Each derived device owns its protocol engine
// next to this base.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "device/DeviceObserver.h"
#include "links/AbortEvent.h"
#include "links/CTransmitChanel.h"

namespace zr3 {

class CCommPortClass;

class CDevice {
 public:
  CDevice() { m_TransmitChanel.SetOwner(this); }
  CDevice(const CDevice&) = delete;
  CDevice& operator=(const CDevice&) = delete;

  // Slot order is fixed: the link layers rely on what each slot means.
  virtual std::string GetPhoneNumber() = 0;                          // 0
  virtual std::string GetModemInitCommand() = 0;                     // 1
  virtual IDeviceObserver* GetOwnerWindow() = 0;                     // 2
  // Sends the prepared request and waits for the checked answer:
  // 1 answer, 0 all attempts failed, -1 abort / error.
  virtual int SendQueryTo(int retries, int timeoutSec) = 0;          // 3
  virtual int GetConnectWait() = 0;                                  // 4, s
  virtual int GetToneDialling() = 0;                                 // 5
  virtual int GetModemType() = 0;                                    // 6
  virtual bool IsOwnerReady() = 0;                                   // 7
  virtual int GetBaudRate() = 0;                                     // 8
  virtual int GetByteSize() = 0;                                     // 9
  virtual int GetRawGap() = 0;                                       // 10, ms
  virtual int GetRawGapEnable() = 0;                                 // 11
  virtual int GetModemConnected() = 0;                               // 12
  virtual int GetLinkKind() = 0;                                     // 13
  virtual int GetProtocol() = 0;                                     // 14
  // Polled in every wait loop and link read.
  virtual bool IsAbortRequested() = 0;                               // 15
  // Polled by the USB layer before each report.
  virtual uint8_t GetAbortFlag() = 0;                                // 16
  virtual int MyOnCharsRecieved(const uint8_t* data, size_t n) = 0;  // 17
  virtual int MyOnCharsTransmitted(const uint8_t* data, size_t n) = 0;  // 18
  // Logs one line; the device adds the line end.
  virtual void Log(const std::string& text) = 0;                     // 19
  // Message box through the owner window; 0 when messages are off.
  virtual int Message(const std::string& text, const std::string& caption,
                      unsigned style) = 0;                           // 20
  virtual CCommPortClass* GetSerialPort() = 0;                       // 21
  // Protocol address of the device (0, never changed).
  virtual uint8_t GetDeviceAddress() = 0;                            // 22
  virtual ~CDevice() {
    if (m_LogFile) std::fclose(m_LogFile);
  }

  // 0 interactive: monitor, messages, status and info on, no log file.
  // 1, 2 silent: everything off. Both forget the log file.
  void SetMode(int mode) {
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

  // Common fields.
  int m_Mode = 0;
  int m_LogToFile = 0;
  int m_MonitorFlag = 0;
  int m_MessageFlag = 0;
  int m_StatusFlag = 0;
  int m_InfoFlag = 0;
  std::FILE* m_LogFile = nullptr;             // closed unless opened
  IDeviceObserver* m_OwnerWindow = nullptr;   // the main window (or console)
  CTransmitChanel m_TransmitChanel;
  CAbortEvent m_AbortEvent;
};

}  // namespace zr3
