#pragma once
// One physical link of a transmit channel, the settings it is opened with,
// and what a link (and the channel, and the protocol engine) calls on its
// owner. The links know nothing of the devices or windows above them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "links/HidBackend.h"
#include "links/LinkErrors.h"

namespace zr3 {

// Link kinds (LinkSettings::m_LinkKind).
namespace link {
constexpr int kUsbHid = 0;
constexpr int kSerial = 1;
constexpr int kModem = 2;
constexpr int kSocket = 3;
constexpr int kMapFile = 4;
}  // namespace link

// Results of a channel read and of ILink::ReadSome, used by every layer above.
namespace rd {
constexpr int kFrame = 0;    // complete, checked answer frame (ReadSome: bytes arrived)
constexpr int kTimeout = 1;  // timeout, no byte arrived
constexpr int kBad = 2;      // bytes, but no valid frame
constexpr int kAborted = 3;  // the owner's abort was requested
constexpr int kFailure = 4;  // lower-layer error, overflow, unknown kind/protocol
}  // namespace rd

// The largest frame anywhere in the link and protocol layers.
constexpr size_t kMaxFrame = 2148;

// What a link (and the transmit channel, and the protocol engine) calls on its owner.
class ILinkOwner {
 public:
  virtual ~ILinkOwner() = default;
  virtual void Log(const std::string& text) = 0;  // one monitor line; the owner adds the line end
  // A failure of a link layer, logged already: the owner decides what the operator sees of it.
  virtual void OnLinkFailure(const LinkFailure& failure) = 0;
  // The owner's own message box (its operations, the results file's reports); 0 when messages
  // are off. Styles: mb:: constants (app/UserInterface.h). The link layers never call it.
  virtual int Message(const std::string& text, const std::string& caption, unsigned style) = 0;
  virtual void OnBytesReceived(const uint8_t* data, size_t n) = 0;     // exchange line + lamp
  virtual void OnBytesTransmitted(const uint8_t* data, size_t n) = 0;  // exchange line + lamp
  // The stop of the work in progress, polled in every wait and link read
  // (the USB layer also before each report). A check: it does not consume it.
  virtual bool IsAbortRequested() = 0;
};

// The settings of one link, written by the owner before Connect (CTransmitChanel derives from it,
// so existing code keeps writing m_BaudRate etc. on the channel).
struct LinkSettings {
  int m_LinkKind = 1;
  int m_StreamFlag = 1;
  int m_Protocol = 0;
  std::string m_Host, m_ModemInitCommand, m_PhoneNumber;
  uint16_t m_Port = 0;
  int m_SerialPortNumber = 1;
  int m_BaudRate = 115200;
  int m_ToneDialling = 1;
  int m_RawGapEnable = 0;
  int m_RawGap = 0;
  int m_ConnectWait = 120;
  int m_AnswerTimeout = 3;
  int m_Attempts = 5;
  int m_ByteSize = 0;
  int m_Parity = 0;
  int m_StopBits = 0;
  int m_ModemType = 0;
  int m_UsbDeviceIndex = 0;
  int m_ModemConnected = 0;
  int m_MapFileNumber = 0;
  // What the links reach the devices through, chosen by the composition root and handed down by
  // the station: the HID backend (nullptr: the one installed for the process, else hidapi) and
  // port number -> device path (empty: settings.ini [Settings\Ports], else /dev/ttyS<n-1>).
  IHidBackend* m_HidBackend = nullptr;
  std::function<std::string(int)> m_SerialPathResolver;
  // Which calculator a USB link may take: the station's own, never another station's
  // (nothing set: the first that matches).
  HidDeviceChoice m_HidChoice;
  // Who is at the other end, for the operator's messages ("стенд"); empty:
  // the line is named by its path only.
  std::string m_PeerName;
};

// One physical link kind. One class per kind (UsbHidLink, SerialLink, ModemLink, SocketLink,
// MapFileLink), created through one table of kinds in src/links/LinkKinds.cpp:
//   std::unique_ptr<ILink> MakeLink(int kind, LinkSettings& settings, ILinkOwner& owner);
// (nullptr for an unknown kind). Adding a kind = a new file + one row in that table.
class ILink {
 public:
  virtual ~ILink() = default;
  virtual const char* KindName() const = 0;  // "USB HID", "COM-порт", "модем", "сетевой сокет", ...
  // Opens the link. *detail: 0, or 1 when it could not be opened (2..5: modem dial failures).
  virtual bool Connect(int* detail) = 0;
  virtual bool Disconnect() = 0;  // always true; harmless when closed
  // Sends the framed bytes; true when the link took all of them.
  virtual bool Write(const uint8_t* data, uint16_t n) = 0;
  // Appends what arrives within timeoutMs at buffer + *length (at most `room` bytes) and advances
  // *length. Returns rd::kFrame when bytes (or one datagram/report) arrived and the channel should
  // test completeness, rd::kTimeout when nothing arrived in time, rd::kAborted, rd::kFailure.
  virtual int ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) = 0;
  // Takes, without waiting, whatever has arrived and not been read: the late answer of an
  // exchange that was abandoned (Stop) or timed out, which the next request must not take
  // for its own. It is not passed on as received. The first `room` bytes go to `kept`,
  // *dropped gets the whole count. Returns rd::kFrame, or rd::kFailure when the dropped
  // bytes ended the connection (a modem line-loss message, reported as a read would).
  virtual int DropPending(uint8_t* kept, size_t room, size_t* dropped) = 0;
};

// The table of kinds (LinkKinds.cpp).
std::unique_ptr<ILink> MakeLink(int kind, LinkSettings& settings, ILinkOwner& owner);
// The exchange-monitor header of a block of `n` bytes on a link of settings.m_LinkKind, e.g.
// "(0003) COM4 In " (the stand variant for USB carries the serial port number). False and an
// empty header for an unknown kind.
bool LinkExchangeHeader(const LinkSettings& settings, bool stand, bool transmitted, size_t n,
                        std::string* header);

}  // namespace zr3
