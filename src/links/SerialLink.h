#pragma once
// Link kind 1: a serial port COMn with the channel's line settings.
#include "links/CCommPortClass.h"
#include "links/Link.h"

namespace zr3 {

class SerialLink final : public ILink {
 public:
  SerialLink(LinkSettings& settings, ILinkOwner& owner);
  ~SerialLink() override;

  const char* KindName() const override { return "COM-порт"; }
  // Opens COM m_SerialPortNumber and applies baud rate, byte size, stop bits, parity.
  bool Connect(int* detail) override;
  bool Disconnect() override;
  bool Write(const uint8_t* data, uint16_t n) override;
  int ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) override;
  int DropPending(uint8_t* kept, size_t room, size_t* dropped) override;

  CCommPortClass& Port() { return m_Port; }

 private:
  LinkSettings& m_Settings;
  CCommPortClass m_Port;
};

}  // namespace zr3
