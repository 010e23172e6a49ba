#pragma once
// The failures of the link layers (the links, the serial port, the HID
// device, the transmit channel, the protocol engine), all in one table. A
// layer reports a failure as its code and its text (ILinkOwner::
// OnLinkFailure); it never composes a message box: the device above decides
// what the operator sees of it.
#include <string>

namespace zr3 {

enum class LinkError {
  // The transmit channel.
  kChannelConnect,
  kChannelDisconnect,
  kChannelPrepare,
  kChannelFraming,  // the framing refused the frame; its own text
  kChannelWrite,
  kChannelRead,
  kChannelOverflow,
  // The serial port.
  kPortSettings,  // the port's path and what is wrong with its settings
  kPortNotReady,
  kPortFault,  // the system's error text, or the line's fault (the other end gone)
  kPortWrite,  // with the system's error code
  kPortRead,   // with the system's error code
  kPortOverflow,
  // The USB HID link.
  kHidReportLength,
  kHidOpen,
  kHidClose,
  kHidWrite,
  // The network socket.
  kSocket,  // what failed and the system's error text
  kSocketSendTimeout,
  // The mapped file.
  kMapFile,  // the area could not be had; with its name
  kMapFileWrite,
  kMapFileWriteOverflow,
  kMapFileRead,
  kMapFileReadOverflow,
  // The modem.
  kModem,          // the dialogue with the modem failed; what the modem said
  kModemLineLoss,  // the modem's message that ended the connection
  // The protocol engine.
  kDeviceException,  // the device answered with an exception code; its text
  kBadAnswer,        // an answer that does not fit its request
  kNoAnswer,         // no answer after every attempt; with their number
};

// A failure as a layer reports it.
struct LinkFailure {
  LinkError code;
  std::string text;  // in the operator's words; LinkErrorText(code) unless the code needs more
};

// The text of a code; empty for a code whose text carries what only the
// reporting layer knows (a path, a system error, a count, the modem's answer),
// which that layer composes.
std::string LinkErrorText(LinkError code);

}  // namespace zr3
