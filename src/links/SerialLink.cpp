/*
 * Adapts CCommPortClass to the link interface, passing calls on and translating the port's result
 * codes into rd:: codes. The settings are kept by reference and read at Connect, so they and the
 * owner must outlive the link.
 */
#include "links/SerialLink.h"

namespace zr3 {

SerialLink::SerialLink(LinkSettings& settings, ILinkOwner& owner) : m_Settings(settings) {
  m_Port.SetOwner(&owner);
  m_Port.SetSettings(&settings);
}

SerialLink::~SerialLink() {
  // The owner may be going away: close without logging.
  m_Port.SetOwner(nullptr);
  m_Port.Close();
}

bool SerialLink::Connect(int* detail) {
  m_Port.SetModemMode(0);
  if (m_Port.Open(m_Settings.m_SerialPortNumber) != 0) {
    if (detail) *detail = 1;
    return false;
  }
  if (m_Port.SetLine(m_Settings.m_BaudRate, m_Settings.m_ByteSize, m_Settings.m_StopBits,
                     m_Settings.m_Parity) != 0) {
    // A failed Connect must not leave the port open and locked.
    m_Port.Close();
    return false;
  }
  m_Port.ApplyReadTimeouts();
  return true;
}

bool SerialLink::Disconnect() {
  m_Port.Close();
  return true;
}

bool SerialLink::Write(const uint8_t* data, uint16_t n) { return m_Port.WriteData(data, n) == 0; }

int SerialLink::ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) {
  // New bytes go behind the *length already there, so room means the free space after them, not
  // the whole buffer.
  switch (m_Port.ReadData(buffer + *length, room, length, timeoutMs)) {
    case 0: return rd::kFrame;
    case 1: return rd::kTimeout;
    case 3: return rd::kAborted;
    default: return rd::kFailure;
  }
}

int SerialLink::DropPending(uint8_t* kept, size_t room, size_t* dropped) {
  *dropped = m_Port.DropPending(kept, room);
  // The count in *dropped is the real result; an empty queue is no failure.
  return rd::kFrame;
}

}  // namespace zr3
