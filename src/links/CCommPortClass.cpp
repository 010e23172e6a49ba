#include "links/CCommPortClass.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/Clock.h"
#include "app/FileHelpers.h"
#include "app/StringFormat.h"
#include "app/UserInterface.h"
#include "links/Framing.h"
#include "links/TcpSerialBackend.h"

namespace zr3 {
namespace {

// The pause follows each failed attempt, the last included, so a busy port takes at least 5 * 500
// = 2500 ms before the failure is shown.
constexpr int kOpenAttempts = 5;
constexpr uint32_t kOpenRetryMs = 500;

std::string ErrorText(int err) { return SystemErrorText(err); }

// What is wrong with a "tcp:HOST:PORT" path that cannot be parsed; empty for
// any other path and for a sound one.
std::string TcpAddressFault(const std::string& path) {
  if (path.rfind(kTcpSerialPrefix, 0) != 0) return {};
  std::string host;
  uint16_t port = 0;
  if (ParseTcpSerialPath(path, &host, &port)) return {};
  const size_t colon = path.rfind(':');
  const std::string p = colon == std::string::npos ? std::string() : path.substr(colon + 1);
  const bool digits = !p.empty() && p.find_first_not_of("0123456789") == std::string::npos;
  if (colon != std::string::npos && colon >= std::string(kTcpSerialPrefix).size() && digits)
    return "неверный номер порта (1..65535)";
  return "неверный адрес (нужно tcp:АДРЕС:ПОРТ)";
}

}  // namespace

std::string CCommPortClass::LineFaultText(int err) const {
  // The other end hung up (a pty closed, a network peer gone).
  const bool gone = err == EIO || err == EPIPE || err == ECONNRESET || err == ENOTCONN;
  const std::string peer = m_Settings ? m_Settings->m_PeerName : std::string();
  if (gone) {
    if (!peer.empty()) return peer + " закрыл соединение (" + m_Path + ")";
    return m_Path + ": соединение закрыто другой стороной";
  }
  return (m_Path.empty() ? std::string() : m_Path + ": ") + ErrorText(err);
}

void CCommPortClass::Log(const std::string& text) {
  if (m_Owner) m_Owner->Log(text);
}

void CCommPortClass::Report(LinkError code, const std::string& text) {
  if (!m_Owner) return;
  m_Owner->Log(text);
  m_Owner->OnLinkFailure({code, text});
}

void CCommPortClass::Report(LinkError code) { Report(code, LinkErrorText(code)); }

bool CCommPortClass::AbortRequested() { return m_Owner && m_Owner->IsAbortRequested(); }

// No real setting is expected to be -1, so the next SetLine or SetTimeouts finds a difference and
// goes to the device.
void CCommPortClass::InvalidateCaches() {
  m_AppliedBaud = -1;
  m_AppliedByteSize = m_AppliedStopBits = m_AppliedParity = -1;
  for (int& t : m_AppliedTimeouts) t = -1;
}

int CCommPortClass::Open(int n) {
  Log(gFormat("Попытка открытия СОМ%d!", n));
  InvalidateCaches();
  Close();
  const std::string path = m_Settings && m_Settings->m_SerialPathResolver
                               ? m_Settings->m_SerialPathResolver(n)
                               : ResolveSerialPortPath(n);
  // A network address that cannot be one is said so at once, with the
  // address: no retry makes it right.
  if (const std::string wrong = TcpAddressFault(path); !wrong.empty()) {
    Report(LinkError::kPortSettings, path + ": " + wrong);
    return 4;
  }
  int lastErr = 0;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int err = 0;
    auto dev = OpenSerialDevice(path, &err);
    lastErr = err;
    if (dev) {
      m_Handle = std::move(dev);
      m_Path = path;
      m_LineApplications = 0;
      ++m_Openings;
      Log("Успешно!");
      return 0;
    }
    // "Стоп" while the port is busy ends the retries.
    if (AbortRequested()) return 4;
    Clock().SleepMs(kOpenRetryMs);
  }
  // The monitor and the log name the port and the cause.
  if (lastErr != 0) Log(path + ": " + ErrorText(lastErr));
  Report(LinkError::kPortNotReady);
  return 4;
}

// Does nothing without a handle, so Open and the destructor may call it at any time and the
// closing line is logged only when a port was really held.
void CCommPortClass::Close() {
  if (!m_Handle) return;
  m_Handle.reset();
  m_Path.clear();
  InvalidateCaches();
  Log("Закрытие СОМ-порта!");
}

int CCommPortClass::SetLine(int baud, int byteSize, int stopBits, int parity) {
  if (baud == m_AppliedBaud && byteSize == m_AppliedByteSize && stopBits == m_AppliedStopBits &&
      parity == m_AppliedParity)
    return 0;
  // The cache says what the device has accepted: it is written only after the
  // device took the values, and forgotten when it refused them (its state is
  // then unknown, so the next call applies whatever it is given).
  m_AppliedBaud = m_AppliedByteSize = m_AppliedStopBits = m_AppliedParity = -1;
  if (!m_Handle) {
    Report(LinkError::kPortFault, ErrorText(EBADF));
    return 4;
  }
  ++m_LineApplications;
  int err = m_Handle->SetLine(baud, byteSize, stopBits, parity);
  if (err != 0) {
    // A pending line error is cleared once, as on the original ports.
    m_Handle->ClearErrors();
    err = m_Handle->SetLine(baud, byteSize, stopBits, parity);
  }
  if (err != 0) {
    Report(LinkError::kPortFault, LineFaultText(err));
    return 4;
  }
  m_AppliedBaud = baud;
  m_AppliedByteSize = byteSize;
  m_AppliedStopBits = stopBits;
  m_AppliedParity = parity;
  return Purge(serial::kPurgeTxClear | serial::kPurgeRxClear);
}

int CCommPortClass::SetTimeouts(int readInterval, int readTotalMultiplier, int readTotalConstant,
                                int writeTotalMultiplier, int writeTotalConstant) {
  const int v[5] = {readInterval, readTotalMultiplier, readTotalConstant, writeTotalMultiplier,
                    writeTotalConstant};
  if (std::memcmp(v, m_AppliedTimeouts, sizeof v) == 0) return 0;
  if (!m_Handle) {
    Report(LinkError::kPortFault, ErrorText(EBADF));
    return 4;
  }
  // The timing itself lives in ReadData; the device only loses stale bytes.
  if (Purge(serial::kPurgeTxClear | serial::kPurgeRxClear) != 0) return 4;
  std::memcpy(m_AppliedTimeouts, v, sizeof v);
  return 0;
}

// The first wait is one more than the gap: 5 and 6 ms on a direct line, 50 and 51 ms through a
// modem. With raw framing and its gap enabled, a gap of 20 gives 20 and 21 in either mode.
int CCommPortClass::ApplyReadTimeouts() {
  int interval = m_ModemMode ? 50 : 5;
  int constant = interval + 1;
  if (m_Settings && m_Settings->m_Protocol == framing::kRaw && m_Settings->m_RawGapEnable) {
    interval = m_Settings->m_RawGap;
    constant = interval + 1;
  }
  return SetTimeouts(interval, 0, constant, 0, 0);
}

int CCommPortClass::Purge(unsigned flags) {
  if (!m_Handle) {
    Report(LinkError::kPortFault, ErrorText(EBADF));
    return 4;
  }
  int err = m_Handle->Purge(flags);
  if (err != 0) {
    m_Handle->ClearErrors();
    err = m_Handle->Purge(flags);
  }
  if (err != 0) {
    Report(LinkError::kPortFault, LineFaultText(err));
    return 4;
  }
  return 0;
}

int CCommPortClass::EscapeFunction(int function) {
  if (!m_Handle) {
    Report(LinkError::kPortFault, ErrorText(EBADF));
    return 4;
  }
  int err = m_Handle->Escape(function);
  if (err != 0) {
    m_Handle->ClearErrors();
    err = m_Handle->Escape(function);
  }
  if (err != 0) {
    Report(LinkError::kPortFault, LineFaultText(err));
    return 4;
  }
  return 0;
}

void CCommPortClass::ClearErrors() {
  if (m_Handle) m_Handle->ClearErrors();
}

int CCommPortClass::WriteData(const uint8_t* data, uint16_t n) {
  if (!m_Handle) {
    Report(LinkError::kPortWrite, gFormat("Ошибка выполнения WriteFile (код %d)!", EBADF));
    return 4;
  }
  if (ApplyReadTimeouts() != 0) return 4;
  if (EscapeFunction(serial::kSetDtr) != 0) return 4;
  if (EscapeFunction(serial::kSetRts) != 0) return 4;
  size_t written = 0;
  int err = m_Handle->Write(data, n, &written);
  if (err != 0) {
    m_Handle->ClearErrors();
    const size_t first = written;
    written = 0;
    err = m_Handle->Write(data + first, n - first, &written);
    written += first;
  }
  if (err != 0) {
    Report(LinkError::kPortWrite, gFormat("Ошибка выполнения WriteFile (код %d)!", err));
    return 4;
  }
  if (m_Owner) m_Owner->OnBytesTransmitted(data, n);
  return 0;
}

int CCommPortClass::ReadData(uint8_t* buf, uint16_t room, uint16_t* length, uint32_t timeoutMs) {
  const uint64_t start = Clock().TickMs();
  if (!m_Handle) {
    Report(LinkError::kPortRead, gFormat("Ошибка выполнения ReadFile (код %d)!", EBADF));
    return 4;
  }
  if (ApplyReadTimeouts() != 0) return 4;
  const uint32_t interval =
      static_cast<uint32_t>(m_AppliedTimeouts[0] < 0 ? 0 : m_AppliedTimeouts[0]);
  const uint32_t constant =
      static_cast<uint32_t>(m_AppliedTimeouts[2] < 0 ? 0 : m_AppliedTimeouts[2]);
  for (;;) {
    if (AbortRequested()) return 3;
    if (Clock().TickMs() - start >= timeoutMs) return 1;
    if (room == 0) {
      if (length) *length = 0;
      Report(LinkError::kPortOverflow);
      return 4;
    }
    // One read: wait up to the total constant for the first bytes, then take
    // more as long as no gap of the read interval falls between them.
    size_t got = 0;
    int err = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      err = m_Handle->Read(buf, room, constant, &got);
      if (err == 0) break;
      m_Handle->ClearErrors();
    }
    if (err != 0) {
      Report(LinkError::kPortRead, gFormat("Ошибка выполнения ReadFile (код %d)!", err));
      return 4;
    }
    // Bounded by the room and by the caller's timeout.
    while (got > 0 && got < room && Clock().TickMs() - start < timeoutMs) {
      size_t more = 0;
      err = m_Handle->Read(buf + got, room - got, interval, &more);
      if (err != 0 || more == 0) break;  // an error shows on the next read
      got += more;
    }
    if (got == 0) continue;
    if (m_Owner) m_Owner->OnBytesReceived(buf, got);
    if (length) *length = static_cast<uint16_t>(*length + got);
    return 0;
  }
}

size_t CCommPortClass::DropPending(uint8_t* kept, size_t room) {
  // Bounded: a line that keeps sending must not hold the request back.
  constexpr size_t kMostBytes = 65536;
  size_t total = 0;
  if (!m_Handle) return 0;
  uint8_t chunk[512];
  while (total < kMostBytes) {
    size_t got = 0;
    if (m_Handle->Read(chunk, sizeof chunk, 0, &got) != 0 || got == 0) break;
    // Counting goes on after kept is full: with room 600 and 1200 bytes pending, 512 and then 88
    // bytes are copied, and 1200 is returned.
    if (total < room) std::memcpy(kept + total, chunk, std::min(got, room - total));
    total += got;
  }
  return total;
}

// Being static, it has no settings at hand and uses the default path lookup, not the resolver that
// Open may take from them.
bool CCommPortClass::Probe(int n) { return ProbeSerialDevice(ResolveSerialPortPath(n)); }

}  // namespace zr3
