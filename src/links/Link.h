#pragma once
// One physical link kind behind one interface, and what a link calls on its
// owner.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zr3 {
// What a link (and the transmit channel, and the protocol engine) calls on its owner.
class ILinkOwner {
 public:
  virtual ~ILinkOwner() = default;
  virtual void Log(const std::string& text) = 0;   // one monitor line; the owner adds the line end
  // Message box through the owner; 0 when messages are off. Styles: mb:: constants (app/UserInterface.h).
  virtual int Message(const std::string& text, const std::string& caption, unsigned style) = 0;
  virtual void OnBytesReceived(const uint8_t* data, size_t n) = 0;     // exchange line + lamp
  virtual void OnBytesTransmitted(const uint8_t* data, size_t n) = 0;  // exchange line + lamp
  virtual bool IsAbortRequested() = 0;   // polled in every wait and link read
  virtual uint8_t GetAbortFlag() = 0;    // polled by the USB layer before each report
};

// The settings of one link, written by the owner before Connect (CTransmitChanel derives from it,
// so existing code keeps writing m_BaudRate etc. on the channel).
struct LinkSettings {
  int m_LinkKind = 1; int m_StreamFlag = 1; int m_Protocol = 0;
  std::string m_Host, m_ModemInitCommand, m_PhoneNumber;
  uint16_t m_Port = 0; int m_SerialPortNumber = 1; int m_BaudRate = 115200; int m_ToneDialling = 1;
  int m_RawGapEnable = 0; int m_RawGap = 0; int m_ConnectWait = 120; int m_AnswerTimeout = 3;
  int m_Attempts = 5; int m_ByteSize = 0; int m_Parity = 0; int m_StopBits = 0; int m_ModemType = 0;
  int m_UsbDeviceIndex = 0; int m_ModemConnected = 0; int m_MapFileNumber = 0;
};

// One physical link kind. One class per kind (UsbHidLink, SerialLink, ModemLink, SocketLink,
// MapFileLink), created through one table of kinds in src/links/LinkKinds.cpp:
//   std::unique_ptr<ILink> MakeLink(int kind, LinkSettings& settings, ILinkOwner& owner);
// (nullptr for an unknown kind). Adding a kind = a new file + one row in that table.
class ILink {
 public:
  virtual ~ILink() = default;
  virtual const char* KindName() const = 0;   // "USB HID", "COM-порт", "модем", "сетевой сокет", ...
  // Opens the link. *detail: 0, or 1 when it could not be opened (2..5: modem dial failures).
  virtual bool Connect(int* detail) = 0;
  virtual bool Disconnect() = 0;              // always true; harmless when closed
  // Sends the framed bytes; true when the link took all of them.
  virtual bool Write(const uint8_t* data, uint16_t n) = 0;
  // Appends what arrives within timeoutMs at buffer + *length (at most `room` bytes) and advances
  // *length. Returns rd::kFrame when bytes (or one datagram/report) arrived and the channel should
  // test completeness, rd::kTimeout when nothing arrived in time, rd::kAborted, rd::kFailure.
  virtual int ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) = 0;
};
}
