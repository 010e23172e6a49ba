#pragma once
// Link kind 2: a device reached through a modem on a serial port. Connect
// finds and initialises the modem and dials; then the link is the serial port,
// with the modem's line-loss messages watched in every read; Disconnect
// returns the modem to command mode and hangs up.
#include <cstdint>

#include "links/CCommPortClass.h"
#include "links/Link.h"
#include "links/ModemDialogue.h"

namespace zr3 {

class ModemLink final : public ILink {
 public:
  // Both must outlive the link. The link has a serial port of its own.
  ModemLink(LinkSettings& settings, ILinkOwner& owner);
  // Closes the port without logging or hanging up: the owner may be going away.
  ~ModemLink() override;

  const char* KindName() const override { return "модем"; }
  // *detail: 1 when the port could not be opened or the modem not set up,
  // 2 busy, 3 no dial tone, 4 no carrier, 5 any other dial failure.
  bool Connect(int* detail) override;
  bool Disconnect() override;
  bool Write(const uint8_t* data, uint16_t n) override;
  int ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) override;
  int DropPending(uint8_t* kept, size_t room, size_t* dropped) override;

  ModemDialogue& Dialogue() { return dialogue_; }
  CCommPortClass& Port() { return port_; }

 private:
  // Looks for CR LF + a line-loss keyword in the received bytes; reports it.
  bool LineLost(const uint8_t* buffer, uint16_t length);

  LinkSettings& settings_;
  ILinkOwner& owner_;
  CCommPortClass port_;
  ModemDialogue dialogue_;
};

}  // namespace zr3
