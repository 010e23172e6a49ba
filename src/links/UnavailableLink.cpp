/*
 * Refuses to connect, write or read: each of these calls logs the link's name through the owner
 * and returns its failure value.
 */
#include "links/UnavailableLink.h"

#include "app/StringFormat.h"

namespace zr3 {

void UnavailableLink::LogUnavailable() {
  m_Owner.Log(gFormat("Канал связи \"%s\" недоступен в этой версии программы!", m_Name));
}

bool UnavailableLink::Connect(int* detail) {
  if (detail) *detail = 1;
  LogUnavailable();
  return false;
}

bool UnavailableLink::Write(const uint8_t*, uint16_t) {
  LogUnavailable();
  return false;
}

int UnavailableLink::ReadSome(uint8_t*, uint16_t, uint16_t*, uint32_t) {
  LogUnavailable();
  return rd::kFailure;
}

}  // namespace zr3
