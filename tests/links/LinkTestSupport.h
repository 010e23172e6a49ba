#pragma once
// A device owner for link tests: link getters from its own channel, and every
// log line and message recorded.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/Clock.h"
#include "device/CDevice.h"
#include "links/Checksums.h"
#include "links/ExchangeLine.h"
#include "links/SerialBackend.h"

namespace zr3::test {

struct RecordingWindow : IDeviceObserver {
  int OnMessageBox(const std::string&, const std::string&, unsigned) override { return mb::kIdOk; }
  void OnLog(const std::string&) override {}
  void OnProgress(const std::string& t) override { progress.push_back(t); }
  void OnStatus(const std::string&) override {}
  void OnOperation(const std::string&) override {}
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  void OnTaskDone(uint32_t) override {}
  void OnLamp(int id, unsigned ms) override { lamps.push_back({id, static_cast<int>(ms)}); }
  std::vector<std::string> progress;
  std::vector<std::pair<int, int>> lamps;
};

class TestDevice : public CDevice {
 public:
  struct Msg {
    std::string text, caption;
    unsigned style;
  };
  explicit TestDevice(bool stand = false) : stand_(stand) { SetMode(0); }

  std::string GetPhoneNumber() override { return m_TransmitChanel.m_PhoneNumber; }
  std::string GetModemInitCommand() override { return m_TransmitChanel.m_ModemInitCommand; }
  IDeviceObserver* GetOwnerWindow() override { return m_OwnerWindow; }
  int SendQueryTo(int, int) override { return 0; }
  int GetConnectWait() override { return m_TransmitChanel.m_ConnectWait; }
  int GetToneDialling() override { return m_TransmitChanel.m_ToneDialling; }
  int GetModemType() override { return m_TransmitChanel.m_ModemType; }
  bool IsOwnerReady() override { return true; }
  int GetBaudRate() override { return m_TransmitChanel.m_BaudRate; }
  int GetByteSize() override { return m_TransmitChanel.m_ByteSize; }
  int GetRawGap() override { return m_TransmitChanel.m_RawGap; }
  int GetRawGapEnable() override { return m_TransmitChanel.m_RawGapEnable; }
  int GetModemConnected() override { return m_TransmitChanel.m_ModemConnected; }
  int GetLinkKind() override { return m_TransmitChanel.m_LinkKind; }
  int GetProtocol() override { return m_TransmitChanel.m_Protocol; }
  bool IsAbortRequested() override { return abort.load(); }
  uint8_t GetAbortFlag() override { return abortFlag.load(); }
  int MyOnCharsRecieved(const uint8_t* d, size_t n) override {
    received.emplace_back(d, d + n);
    return gExchangeHook(*this, stand_, false, d, n);
  }
  int MyOnCharsTransmitted(const uint8_t* d, size_t n) override {
    transmitted.emplace_back(d, d + n);
    return gExchangeHook(*this, stand_, true, d, n);
  }
  void Log(const std::string& t) override {
    std::lock_guard<std::mutex> lock(mutex);
    logs.push_back(t);
  }
  int Message(const std::string& t, const std::string& c, unsigned s) override {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back({t, c, s});
    return 0;
  }
  CCommPortClass* GetSerialPort() override { return &m_TransmitChanel.SerialPort(); }
  uint8_t GetDeviceAddress() override { return 0; }

  bool Logged(const std::string& t) const {
    for (const auto& l : logs)
      if (l == t) return true;
    return false;
  }
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
  }

  std::atomic<bool> abort{false};
  std::atomic<uint8_t> abortFlag{0};
  std::mutex mutex;
  std::vector<std::string> logs;
  std::vector<Msg> messages;
  std::vector<std::vector<uint8_t>> received, transmitted;

 private:
  bool stand_;
};

using Bytes = std::vector<uint8_t>;

inline Bytes WithModbusCrc(Bytes b) {
  const uint16_t crc = Crc16Modbus(b.data(), b.size());
  b.push_back(static_cast<uint8_t>(crc & 0xFF));
  b.push_back(static_cast<uint8_t>(crc >> 8));
  return b;
}

}  // namespace zr3::test
