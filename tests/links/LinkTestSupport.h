#pragma once
// A link owner for link tests: a transmit channel reporting to it, every log
// line, message and block recorded, and each block logged as a device would
// log it ("Прибор" or "ПЛН5" with the channel's header).
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/Clock.h"
#include "app/UserInterface.h"
#include "links/CTransmitChanel.h"
#include "links/Checksums.h"
#include "links/ExchangeLine.h"
#include "links/SerialBackend.h"

namespace zr3::test {

class TestDevice : public ILinkOwner {
 public:
  // A failure the links reported (what a device would show).
  struct Msg {
    std::string text;
    LinkError code;
  };
  explicit TestDevice(bool stand = false) : stand_(stand) { m_TransmitChanel.SetOwner(this); }
  // Detaches before the channel member is destroyed, so that it holds no pointer to an owner
  // already partly gone.
  ~TestDevice() override { m_TransmitChanel.SetOwner(nullptr); }

  bool IsAbortRequested() override { return abort.load(); }
  void OnBytesReceived(const uint8_t* d, size_t n) override {
    received.emplace_back(d, d + n);
    LogBlock(false, d, n);
  }
  void OnBytesTransmitted(const uint8_t* d, size_t n) override {
    transmitted.emplace_back(d, d + n);
    LogBlock(true, d, n);
  }
  void Log(const std::string& t) override {
    std::lock_guard<std::mutex> lock(mutex);
    logs.push_back(t);
  }
  void OnLinkFailure(const LinkFailure& f) override {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back({f.text, f.code});
  }
  int Message(const std::string&, const std::string&, unsigned) override { return 0; }
  CCommPortClass* GetSerialPort() { return &m_TransmitChanel.SerialPort(); }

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

  CTransmitChanel m_TransmitChanel;
  std::atomic<bool> abort{false};
  std::mutex mutex;
  std::vector<std::string> logs;
  std::vector<Msg> messages;
  std::vector<std::vector<uint8_t>> received, transmitted;

 private:
  void LogBlock(bool sent, const uint8_t* d, size_t n) {
    std::string header;
    gExchangeHeader(m_TransmitChanel, stand_, sent, n, &header);
    Log(gExchangeLine((stand_ ? "ПЛН5" : "Прибор") + header, d, n, Clock().LocalNow()));
  }
  bool stand_;
};

using Bytes = std::vector<uint8_t>;

// Appends the checksum low byte first, as Modbus RTU sends it: 0x1234 would be added as 0x34,
// 0x12.
inline Bytes WithModbusCrc(Bytes b) {
  const uint16_t crc = Crc16Modbus(b.data(), b.size());
  b.push_back(static_cast<uint8_t>(crc & 0xFF));
  b.push_back(static_cast<uint8_t>(crc >> 8));
  return b;
}

}  // namespace zr3::test
