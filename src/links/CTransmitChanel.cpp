#include "links/CTransmitChanel.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "app/Clock.h"
#include "app/StringFormat.h"
#include "app/UserInterface.h"
#include "links/ModemLink.h"
#include "links/SerialLink.h"
#include "links/UsbHidLink.h"

namespace zr3 {

CTransmitChanel::~CTransmitChanel() {
  // The owner is being destroyed too: close quietly.
  m_Owner = nullptr;
  // Released here rather than with the members, so that calls the closing link makes to its owner
  // still find a whole channel, which ignores them.
  m_Link.reset();
}

int CTransmitChanel::SetOwner(ILinkOwner* owner) {
  m_Owner = owner;
  return 1;
}

void CTransmitChanel::Log(const std::string& text) {
  if (m_Owner) m_Owner->Log(text);
}

// Without an owner nobody can answer, and the result is 0.
int CTransmitChanel::Message(const std::string& text, const std::string& caption, unsigned style) {
  return m_Owner ? m_Owner->Message(text, caption, style) : 0;
}

void CTransmitChanel::OnLinkFailure(const LinkFailure& failure) {
  if (m_Owner) m_Owner->OnLinkFailure(failure);
}

void CTransmitChanel::OnBytesReceived(const uint8_t* data, size_t n) {
  if (m_Owner) m_Owner->OnBytesReceived(data, n);
}

void CTransmitChanel::OnBytesTransmitted(const uint8_t* data, size_t n) {
  if (m_Owner) m_Owner->OnBytesTransmitted(data, n);
}

bool CTransmitChanel::IsAbortRequested() { return m_Owner && m_Owner->IsAbortRequested(); }

void CTransmitChanel::Report(LinkError code, const std::string& text) {
  if (!m_Owner) return;
  m_Owner->Log(text);
  m_Owner->OnLinkFailure({code, text});
}

void CTransmitChanel::Report(LinkError code) { Report(code, LinkErrorText(code)); }

// Each use of the link passes here, so a changed kind takes effect on the next call: the old link
// is disconnected, then replaced. The kind is remembered even when no link could be made, so an
// unknown kind is not tried again until it changes.
ILink* CTransmitChanel::Link() {
  if (m_LinkMadeFor != m_LinkKind) {
    if (m_Link) m_Link->Disconnect();
    m_Link = MakeLink(m_LinkKind, *this, *this);
    m_LinkMadeFor = m_LinkKind;
  }
  return m_Link.get();
}

CCommPortClass& CTransmitChanel::SerialPort() {
  ILink* link = Link();
  if (auto* serial = dynamic_cast<SerialLink*>(link)) return serial->Port();
  if (auto* modem = dynamic_cast<ModemLink*>(link)) return modem->Port();
  throw std::logic_error("CTransmitChanel::SerialPort on a channel of another kind");
}

CUsbHidDevice& CTransmitChanel::UsbDevice() {
  auto* usb = dynamic_cast<UsbHidLink*>(Link());
  if (!usb) throw std::logic_error("CTransmitChanel::UsbDevice on a channel of another kind");
  return usb->Device();
}

bool CTransmitChanel::Connect(int* detail) {
  if (m_Owner) Log("Открытие канала связи");
  if (detail) *detail = 0;
  ILink* link = Link();
  if (!link) {
    Report(LinkError::kChannelConnect);
    return false;
  }
  return link->Connect(detail);
}

bool CTransmitChanel::Disconnect() {
  ILink* link = Link();
  if (!link) {
    Report(LinkError::kChannelDisconnect);
    return true;
  }
  return link->Disconnect();
}

bool CTransmitChanel::PrepareBufferByProtocol(const uint8_t* src, uint16_t n) {
  std::memset(m_TxBuffer, 0, sizeof m_TxBuffer);
  m_TxLength = 0;
  const IFraming* framing = FindFraming(m_Protocol);
  if (!framing) {
    Report(LinkError::kChannelPrepare);
    return false;
  }
  TxFrame tx{m_TxBuffer, 0, &m_TransactionCounter};
  std::string error;
  if (!framing->Prepare(src, n, tx, &error)) {
    Report(LinkError::kChannelFraming, error);
    return false;
  }
  m_TxLength = tx.length;
  return true;
}

bool CTransmitChanel::WriteData(const uint8_t* src, uint16_t n) {
  if (!PrepareBufferByProtocol(src, n)) return false;
  ILink* link = Link();
  if (!link) {
    Report(LinkError::kChannelWrite);
    return false;
  }
  if (!DropStaleInput(*link)) return false;
  return link->Write(m_TxBuffer, m_TxLength);
}

bool CTransmitChanel::DropStaleInput(ILink& link) {
  uint8_t kept[kMaxFrame];
  size_t dropped = 0;
  const int r = link.DropPending(kept, sizeof kept, &dropped);
  if (dropped)
    Log(DroppedLine("Отброшены данные, оставшиеся от прерванного обмена", kept, dropped,
                    std::min(dropped, sizeof kept)));
  return r == rd::kFrame;
}

// For example, total 5 with shown 2 and bytes 01 AB gives "what (0005 байт): 01 AB ...", the dots
// marking bytes left out.
std::string CTransmitChanel::DroppedLine(const char* what, const uint8_t* bytes, size_t total,
                                         size_t shown) {
  std::string line = gFormat("%s (%.4d байт): ", what, static_cast<int>(total));
  for (size_t i = 0; i < shown; ++i) line += gFormat("%.2X ", bytes[i]);
  if (shown < total) line += "...";
  return line;
}

int CTransmitChanel::ReadData(uint8_t* dest, uint16_t size, uint16_t* length, uint32_t timeoutMs) {
  const uint64_t start = Clock().TickMs();
  if (dest && size) std::memset(dest, 0, size);
  uint16_t dummy = 0;
  if (!length) length = &dummy;
  *length = 0;
  std::memset(m_RxBuffer, 0, sizeof m_RxBuffer);
  m_RxLength = 0;
  // A complete answer that belongs to an earlier request is set aside and the wait
  // goes on; if nothing better comes in time it is the answer after all, so that
  // the protocol engine judges it as it always did.
  uint8_t setAside[kMaxFrame];
  uint16_t setAsideLength = 0;
  bool anySetAside = false;
  const auto timedOut = [&]() {
    if (anySetAside && !m_RxLength) {
      if (dest && size) std::memcpy(dest, setAside, std::min<size_t>(setAsideLength, size));
      *length = setAsideLength;
      return rd::kFrame;
    }
    return m_RxLength ? rd::kBad : rd::kTimeout;
  };
  for (;;) {
    if (IsAbortRequested()) return rd::kAborted;
    const uint64_t elapsed = Clock().TickMs() - start;
    if (elapsed >= timeoutMs) return timedOut();
    // The lower layer gets what is left of the overall timeout.
    const uint32_t left = static_cast<uint32_t>(timeoutMs - elapsed);
    const uint16_t room = static_cast<uint16_t>(kMaxFrame - m_RxLength);
    ILink* link = Link();
    if (!link) {
      Report(LinkError::kChannelRead);
      return rd::kFailure;
    }
    const int r = link->ReadSome(m_RxBuffer, room, &m_RxLength, left);
    if (r == rd::kTimeout) return timedOut();
    if (r != rd::kFrame) return r;
    if (m_RxLength > size) {
      Report(LinkError::kChannelOverflow);
      return rd::kFailure;
    }
    const IFraming* framing = FindFraming(m_Protocol);
    if (!framing) {
      Report(LinkError::kChannelRead);
      return rd::kFailure;
    }
    const int c = framing->Check(m_RxBuffer, m_RxLength, m_TxBuffer, m_TxLength, dest, length);
    if (c < 0) continue;
    if (c == rd::kFrame && !framing->Belongs(dest, *length, m_TxBuffer, m_TxLength)) {
      Log(DroppedLine("Ответ не относится к запросу, ожидание продолжается", dest, *length,
                      *length));
      std::memcpy(setAside, dest, *length);
      setAsideLength = *length;
      anySetAside = true;
      if (dest && size) std::memset(dest, 0, size);
      *length = 0;
      std::memset(m_RxBuffer, 0, sizeof m_RxBuffer);
      m_RxLength = 0;
      continue;
    }
    return c;
  }
}

}  // namespace zr3
