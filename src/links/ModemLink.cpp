#include "links/ModemLink.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "links/Framing.h"
#include "links/LinkMessages.h"

namespace zr3 {

ModemLink::ModemLink(LinkSettings& settings, ILinkOwner& owner)
    : settings_(settings), owner_(owner), dialogue_(settings, owner, port_) {
  port_.SetOwner(&owner);
  port_.SetSettings(&settings);
}

ModemLink::~ModemLink() {
  // Detached first, so that Close has no owner to call.
  port_.SetOwner(nullptr);
  port_.Close();
}

bool ModemLink::Connect(int* detail) {
  if (detail) *detail = 0;
  // The dialogue runs in modem mode (longer read gap) and without framing.
  port_.SetModemMode(1);
  // The settings outlive this call, so both ways out, fail and success, must put the saved
  // protocol back.
  const int protocol = settings_.m_Protocol;
  settings_.m_Protocol = framing::kRtu;
  auto fail = [&](int code) {
    port_.SetModemMode(0);
    port_.Close();
    settings_.m_Protocol = protocol;
    if (detail) *detail = code;
    return false;
  };
  if (port_.Open(settings_.m_SerialPortNumber) != 0) return fail(1);
  if (port_.SetLine(settings_.m_BaudRate, 8, 0, 0) != 0) return fail(1);
  port_.ApplyReadTimeouts();
  if (dialogue_.Initialise() != 0) return fail(1);
  int dialResult = 0;
  // The detail is the dial code plus one, as 1 already means failed setup: busy, 1, becomes 2. A
  // dialResult still at 0 (silence, abort, ERROR) becomes 5.
  if (dialogue_.Dial(&dialResult) != 0) return fail(dialResult != 0 ? dialResult + 1 : 5);
  port_.SetModemMode(0);
  settings_.m_ModemConnected = 1;
  settings_.m_Protocol = protocol;
  port_.ApplyReadTimeouts();
  return true;
}

bool ModemLink::Disconnect() {
  // After LineLost the flag is 0, which skips the escape and hang-up with their waits.
  if (settings_.m_ModemConnected && port_.IsOpen()) {
    dialogue_.ToCommandMode();
    dialogue_.HangUp();
  }
  settings_.m_ModemConnected = 0;
  port_.Close();
  return true;
}

bool ModemLink::Write(const uint8_t* data, uint16_t n) { return port_.WriteData(data, n) == 0; }

bool ModemLink::LineLost(const uint8_t* buffer, uint16_t length) {
  static const struct {
    const char* keyword;
    const char* text;
  } kLoss[] = {{"NO CARRIER", "Нет несущей"},
               {"NO DIALTONE", "Нет гудка в линии"},
               {"BUSY", "Линия занята"}};
  for (size_t i = 0; i + 2 <= length; ++i) {
    if (buffer[i] != '\r' || buffer[i + 1] != '\n') continue;
    for (const auto& loss : kLoss) {
      const size_t k = std::strlen(loss.keyword);
      if (i + 2 + k <= length && std::memcmp(buffer + i + 2, loss.keyword, k) == 0) {
        settings_.m_ModemConnected = 0;
        ReportFailure(owner_, LinkError::kModemLineLoss,
                      std::string("Сообщение от модема: ") + loss.text + "\r\n");
        return true;
      }
    }
  }
  return false;
}

int ModemLink::ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) {
  // New bytes go in after *length and LineLost scans from the buffer's start, so a message split
  // between two reads is found.
  const int r = port_.ReadData(buffer + *length, room, length, timeoutMs);
  if (r == 1) return rd::kTimeout;
  if (r == 3) return rd::kAborted;
  if (r != 0) return rd::kFailure;
  return LineLost(buffer, *length) ? rd::kFailure : rd::kFrame;
}

int ModemLink::DropPending(uint8_t* kept, size_t room, size_t* dropped) {
  *dropped = port_.DropPending(kept, room);
  // A line-loss message between exchanges still ends the connection.
  const size_t n = std::min(*dropped, room);
  if (n && LineLost(kept, static_cast<uint16_t>(std::min<size_t>(n, UINT16_MAX))))
    return rd::kFailure;
  return rd::kFrame;
}

}  // namespace zr3
