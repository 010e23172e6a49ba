#include "links/SocketLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/Clock.h"
#include "app/FileHelpers.h"
#include "links/Framing.h"
#include "links/LinkMessages.h"

namespace zr3 {
namespace {

bool ParseHost(const std::string& host, uint16_t port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return inet_pton(AF_INET, host.c_str(), &out->sin_addr) == 1;
}

// An interrupted call counts as one that would block, so the loops simply try again.
bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// One step of a wait: a real wait on the descriptor, and on a virtual clock
// the same time passes there too.
void StepWait(int fd, short events, uint32_t ms) {
  // poll ignores a negative descriptor, so StepWait(-1, 0, ms) is a plain pause.
  pollfd p{fd, events, 0};
  ::poll(&p, 1, static_cast<int>(ms));
  if (Clock().IsVirtual()) Clock().SleepMs(ms);
}

}  // namespace

SocketLink::SocketLink(LinkSettings& settings, ILinkOwner& owner)
    : settings_(settings), owner_(owner) {}

SocketLink::~SocketLink() { Close(); }

void SocketLink::Fail(const std::string& what, int err) {
  lastError_ = err;
  ReportFailure(owner_, LinkError::kSocket, what + SystemErrorText(err));
}

bool SocketLink::Connect(int* detail) {
  if (detail) *detail = 0;
  if (Open(settings_.m_Port, settings_.m_Host, settings_.m_StreamFlag) != 0) {
    if (detail) *detail = 1;
    return false;
  }
  return true;
}

bool SocketLink::Disconnect() {
  Close();
  return true;
}

bool SocketLink::Write(const uint8_t* data, uint16_t n) { return Send(data, n) == 0; }

int SocketLink::ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) {
  // Receive writes behind the bytes already in the buffer and adds to *length: with 5 there and 20
  // arriving, they land at offsets 5 to 24 and *length becomes 25.
  switch (Receive(buffer + *length, room, length, timeoutMs)) {
    case 0: return rd::kFrame;
    case 1: return rd::kTimeout;
    case 3: return rd::kAborted;
    default: return rd::kFailure;
  }
}

int SocketLink::DropPending(uint8_t* kept, size_t room, size_t* dropped) {
  // Bounded: a peer that keeps sending must not hold the request back.
  constexpr size_t kMostBytes = 65536;
  *dropped = 0;
  if (fd_ < 0) return rd::kFrame;
  uint8_t chunk[kDatagramMax];
  while (*dropped < kMostBytes) {
    // A closed peer or an error is left for the next read.
    const ssize_t r = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    // Zero or an error, including "nothing waiting", ends the draining.
    if (r <= 0) break;
    const size_t n = static_cast<size_t>(r);
    // Keeps the first room bytes but counts all that were dropped. With room 100 and chunks of 80
    // and 50, 80 and then 20 bytes are copied and *dropped ends at 130.
    if (*dropped < room) std::memcpy(kept + *dropped, chunk, std::min(n, room - *dropped));
    *dropped += n;
  }
  return rd::kFrame;
}

int SocketLink::Open(uint16_t port, const std::string& host, int stream) {
  // Reopening is allowed: the previous descriptor is closed first and does not leak.
  Close();
  port_ = port;
  stream_ = stream ? 1 : 0;
  host_ = host.substr(0, 99);  // the address text has 100 bytes
  fd_ = ::socket(AF_INET, (stream_ ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    Fail("Создание сокета: ", errno);
    fd_ = -1;
    return 4;
  }
  // Makes a blocking recv give up after one step, which paces the loop in Receive. The step has to
  // stay below 1000 ms, since the microseconds field must be less than one million.
  const timeval rcv{0, static_cast<suseconds_t>(kReceiveStepMs * 1000)};
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv) != 0) {
    const int err = errno;
    Close();
    Fail("Установка параметров сокета: ", err);
    return 4;
  }
  if (stream_) {
    const int err = ConnectStream(host_, port_);
    if (err != 0) {
      Close();
      // A result of -1 is the owner's abort, which ConnectStream has already logged.
      if (err > 0) Fail("Установка соединения на сокете: ", err);
      return 4;
    }
  } else {
    // Another program on this computer may take the same port on a given
    // address next to our "any address", as the Windows sockets allow.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // The port number serves both as the local port here and as the destination port in Send.
    local.sin_port = htons(port_);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      const int err = errno;
      Close();
      Fail("Bind на сокете: ", err);
      return 4;
    }
  }
  connected_ = 1;
  return 0;
}

// 0 connected, an errno value, or -1 when the owner stopped it.
int SocketLink::ConnectStream(const std::string& host, uint16_t port) {
  sockaddr_in peer;
  if (!ParseHost(host, port, &peer)) return EINVAL;
  // Connect without blocking, so that the wait is bounded and polls the abort.
  const int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  int err = 0;
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    err = errno;
    // After EINTR the connection attempt goes on in the background, so it is awaited just like
    // EINPROGRESS.
    if (err == EINPROGRESS || err == EINTR) {
      const uint64_t start = Clock().TickMs();
      for (;;) {
        pollfd p{fd_, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(kReceiveStepMs));
        // Writable means the attempt has ended, not that it succeeded; SO_ERROR holds the outcome,
        // 0 when connected.
        if (r > 0) {
          socklen_t len = sizeof err;
          if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
          break;
        }
        if (Clock().IsVirtual()) Clock().SleepMs(kReceiveStepMs);
        if (owner_.IsAbortRequested()) {
          owner_.Log("Операция завершена по желанию пользователя!");
          return -1;
        }
        if (Clock().TickMs() - start >= kConnectLimitMs) {
          err = ETIMEDOUT;
          break;
        }
      }
    }
  }
  ::fcntl(fd_, F_SETFL, flags);
  // The original flags are back by now: Receive relies on a blocking socket, as a non-blocking
  // recv would ignore the receive timeout and spin.
  return err;
}

void SocketLink::Close() {
  // May be called repeatedly; the -1 below keeps a reused descriptor number from being closed by
  // mistake.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connected_ = 0;
}

int SocketLink::Send(const uint8_t* data, uint16_t n) {
  const uint64_t start = Clock().TickMs();
  if (n == 0) return 0;
  sockaddr_in dest{};
  if (!stream_ && fd_ >= 0 && !ParseHost(host_, port_, &dest)) {
    Close();
    Fail("sendto: ", EINVAL);
    return 4;
  }
  const int protocol = settings_.m_Protocol;
  const bool datagrams = !stream_ && (protocol == framing::kAscii || protocol == framing::kStuffed);
  size_t done = 0;
  while (done < n) {
    const size_t chunk = datagrams ? std::min<size_t>(kDatagramMax, n - done) : n - done;
    const ssize_t w = stream_ ? ::send(fd_, data + done, chunk, MSG_NOSIGNAL | MSG_DONTWAIT)
                              : ::sendto(fd_, data + done, chunk, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&dest), sizeof dest);
    if (w < 0 && !WouldBlock(errno)) {
      const int err = errno;
      Close();
      Fail("sendto: ", err);
      return 4;
    }
    if (w > 0) {
      if (datagrams) owner_.OnBytesTransmitted(data + done, static_cast<size_t>(w));
      done += static_cast<size_t>(w);
      if (done >= n) break;
    } else {
      // No room in the send buffer now.
      if (owner_.IsAbortRequested()) {
        owner_.Log("Операция завершена по желанию пользователя!");
        return 4;
      }
      StepWait(fd_, POLLOUT, kReceiveStepMs);
    }
    if (Clock().TickMs() - start > kSendLimitMs) {
      Close();
      ReportFailure(owner_, LinkError::kSocketSendTimeout);
      return 4;
    }
  }
  if (!datagrams) owner_.OnBytesTransmitted(data, n);
  return 0;
}

int SocketLink::Receive(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) {
  const uint64_t start = Clock().TickMs();
  for (;;) {
    if (owner_.IsAbortRequested()) return 3;
    if (Clock().TickMs() - start >= timeoutMs) return 1;
    if (room == 0) {
      ReportFailure(owner_, LinkError::kSocket, SystemErrorText(lastError_));
      return 4;
    }
    // Datagrams from any sender count: the peer may answer from another port.
    const ssize_t r = ::recv(fd_, buffer, room, 0);
    if (r < 0) {
      const int err = errno;
      if (WouldBlock(err)) {
        if (Clock().IsVirtual()) Clock().SleepMs(kReceiveStepMs);
        continue;
      }
      Close();
      Fail("recvfrom: ", err);
      return 4;
    }
    if (r == 0) {
      // A TCP peer that has closed: nothing more will come, which is not an
      // error; the wait runs out.
      StepWait(-1, 0, kReceiveStepMs);
      continue;
    }
    owner_.OnBytesReceived(buffer, static_cast<size_t>(r));
    *length = static_cast<uint16_t>(*length + r);
    return 0;
  }
}

}  // namespace zr3
