#pragma once
// One link from the workstation to one device: the physical link of the
// chosen kind, the framing protocol on top of it, answer collection with echo
// suppression and checksum checks. Reports through its owner device.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "links/CCommPortClass.h"
#include "links/Link.h"
#include "links/CUsbHidDevice.h"

namespace zr3 {

class CDevice;

// Link kinds.
namespace link {
constexpr int kUsbHid = 0;
constexpr int kSerial = 1;
constexpr int kModem = 2;
constexpr int kSocket = 3;
constexpr int kMapFile = 4;
}  // namespace link

// Framing protocols.
namespace framing {
constexpr int kRtu = 0;         // caller's bytes; CRC-16/MODBUS checked on answers
constexpr int kAscii = 1;       // ":" hex LRC CR LF
constexpr int kStuffed = 2;     // 0x7E stuffed 0x7F
constexpr int kRaw = 3;         // bytes as they are
constexpr int kTcpHeader = 4;   // 6-byte header
constexpr int kRtuX25 = 5;      // as 0 with CRC-16/X-25
}  // namespace framing

// ReadData results, used by every layer above.
namespace rd {
constexpr int kFrame = 0;    // complete, checked answer frame
constexpr int kTimeout = 1;  // timeout, no byte arrived
constexpr int kBad = 2;      // bytes, but no valid frame
constexpr int kAborted = 3;  // the owner's abort was requested
constexpr int kFailure = 4;  // lower-layer error, overflow, unknown kind/protocol
}  // namespace rd

// The largest frame anywhere in the link and protocol layers.
constexpr size_t kMaxFrame = 2148;

// Identification of the heat calculator on USB.
constexpr uint16_t kCalculatorVendorId = 0x2047;
constexpr uint16_t kCalculatorProductId = 0x0301;
inline constexpr const char* kCalculatorManufacturer = "Texas Instruments";
inline constexpr const char* kCalculatorProduct = "MSP430-based HID Device";

class CTransmitChanel : public LinkSettings {
 public:
  CTransmitChanel() = default;
  ~CTransmitChanel();
  CTransmitChanel(const CTransmitChanel&) = delete;
  CTransmitChanel& operator=(const CTransmitChanel&) = delete;

  // The link settings (LinkSettings) are written by the owner before Connect;
  // m_MapFileNumber: kind 4, which mapped file (the monitor shows it + 1).

  // Stores the owner here and in the lower layers. Returns 1.
  int SetOwner(CDevice* owner);
  CDevice* Owner() const { return m_Owner; }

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

  CCommPortClass& SerialPort() { return m_SerialPortObj; }
  CUsbHidDevice& UsbDevice() { return m_UsbDevice; }
  // The link object of a modem, socket or mapped-file kind (null before use).
  ILink* KindLink() { return m_Link.get(); }
  const uint8_t* TransmitBuffer() const { return m_TxBuffer; }
  uint16_t TransmitLength() const { return m_TxLength; }
  const uint8_t* ReceiveBuffer() const { return m_RxBuffer; }
  uint16_t ReceivedLength() const { return m_RxLength; }
  uint16_t TransactionCounter() const { return m_TransactionCounter; }

 private:
  void Report(const std::string& text);  // log and show ("Информация")
  void Log(const std::string& text);
  bool AbortRequested();
  // Completeness rule of the protocol on the frame [start, start+len):
  // -1 = wait for more, otherwise the result code.
  int CheckFrame(uint8_t* dest, uint16_t size, uint16_t* length);

  // The modem, socket and mapped-file kinds, made when first used; they see
  // the owner device through the bridge.
  class OwnerBridge final : public ILinkOwner {
   public:
    explicit OwnerBridge(CTransmitChanel& ch) : ch_(ch) {}
    void Log(const std::string& text) override;
    int Message(const std::string& text, const std::string& caption, unsigned style) override;
    void OnBytesReceived(const uint8_t* data, size_t n) override;
    void OnBytesTransmitted(const uint8_t* data, size_t n) override;
    bool IsAbortRequested() override;
    uint8_t GetAbortFlag() override;

   private:
    CTransmitChanel& ch_;
  };
  ILink* LinkOfKind();

  CDevice* m_Owner = nullptr;
  CCommPortClass m_SerialPortObj;
  CUsbHidDevice m_UsbDevice;
  OwnerBridge m_Bridge{*this};
  std::unique_ptr<ILink> m_Link;  // after the port: a modem link uses it
  int m_LinkMadeForKind = -1;
  uint8_t m_RxBuffer[kMaxFrame] = {};
  uint16_t m_RxLength = 0;
  uint8_t m_TxBuffer[kMaxFrame] = {};
  uint16_t m_TxLength = 0;
  uint16_t m_TransactionCounter = 0;
};

}  // namespace zr3
