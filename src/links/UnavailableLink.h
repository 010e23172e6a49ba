#pragma once
// Stand-in for a link kind this build cannot open yet (modem, socket, mapped
// file): every operation says so in the monitor and fails.
#include "links/Link.h"

namespace zr3 {

class UnavailableLink final : public ILink {
 public:
  UnavailableLink(const char* kindName, ILinkOwner& owner) : m_Name(kindName), m_Owner(owner) {}

  const char* KindName() const override { return m_Name; }
  bool Connect(int* detail) override;
  bool Disconnect() override { return true; }
  bool Write(const uint8_t* data, uint16_t n) override;
  int ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) override;

 private:
  void LogUnavailable();
  const char* m_Name;
  ILinkOwner& m_Owner;
};

}  // namespace zr3
