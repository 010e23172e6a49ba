#pragma once
// One link from the workstation to one device: the physical link of the
// chosen kind (an ILink from the table of kinds), the framing on top of it
// (an IFraming from the table of framings), answer collection with echo
// suppression and checksum checks. Reports through its owner.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "links/Framing.h"
#include "links/Link.h"
#include "links/SerialLink.h"
#include "links/UsbHidLink.h"

namespace zr3 {

class CTransmitChanel : public LinkSettings, private ILinkOwner {
 public:
  CTransmitChanel() = default;
  ~CTransmitChanel() override;
  CTransmitChanel(const CTransmitChanel&) = delete;
  CTransmitChanel& operator=(const CTransmitChanel&) = delete;

  // Who the channel and its links report to (nullptr: nobody). Returns 1.
  int SetOwner(ILinkOwner* owner);
  ILinkOwner* Owner() const { return m_Owner; }

  // Opens the link of the current kind. *detail: 0, or 1 when the link could
  // not be opened (2..5: modem dial failures).
  bool Connect(int* detail = nullptr);
  // Closes the link of the current kind; always true, harmless when closed.
  bool Disconnect();
  // Frames the bytes into the transmit buffer by the current protocol.
  bool PrepareBufferByProtocol(const uint8_t* src, uint16_t n);
  // Frames and sends; true when the lower layer took all bytes.
  bool WriteData(const uint8_t* src, uint16_t n);
  // Collects the answer to the last WriteData: rd::k* codes. `dest` receives
  // the frame (size bytes are zeroed first), *length its length.
  int ReadData(uint8_t* dest, uint16_t size, uint16_t* length, uint32_t timeoutMs);

  // The link of the current kind, made when the kind was set or changed
  // (the link of the previous kind is closed then); nullptr for an unknown kind.
  ILink* Link();
  // The lower layers of the current link (SerialPort: a serial or modem
  // channel). Only for a channel of that kind:
  // anything else is a programming error (std::logic_error).
  CCommPortClass& SerialPort();
  CUsbHidDevice& UsbDevice();

  const uint8_t* TransmitBuffer() const { return m_TxBuffer; }
  uint16_t TransmitLength() const { return m_TxLength; }
  const uint8_t* ReceiveBuffer() const { return m_RxBuffer; }
  uint16_t ReceivedLength() const { return m_RxLength; }
  uint16_t TransactionCounter() const { return m_TransactionCounter; }

 private:
  // The links report through the channel, which passes on to its owner.
  void Log(const std::string& text) override;
  int Message(const std::string& text, const std::string& caption, unsigned style) override;
  void OnLinkFailure(const LinkFailure& failure) override;
  void OnBytesReceived(const uint8_t* data, size_t n) override;
  void OnBytesTransmitted(const uint8_t* data, size_t n) override;
  bool IsAbortRequested() override;

  // Logs the failure and hands it to the owner (with the code's own text).
  void Report(LinkError code, const std::string& text);
  void Report(LinkError code);
  // Before a request: input left from an abandoned or timed-out exchange is dropped
  // and shown in the monitor. False when the link is lost (modem line-loss message).
  bool DropStaleInput(ILink& link);
  // "<what> (NNNN байт): XX XX ..." for the monitor.
  static std::string DroppedLine(const char* what, const uint8_t* bytes, size_t total,
                                 size_t shown);

  ILinkOwner* m_Owner = nullptr;
  std::unique_ptr<ILink> m_Link;
  int m_LinkMadeFor = -1;  // the kind m_Link was made for
  uint8_t m_RxBuffer[kMaxFrame] = {};
  uint16_t m_RxLength = 0;
  uint8_t m_TxBuffer[kMaxFrame] = {};
  uint16_t m_TxLength = 0;
  uint16_t m_TransactionCounter = 0;
};

}  // namespace zr3
