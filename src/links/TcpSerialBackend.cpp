#include "links/TcpSerialBackend.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "links/DeviceIo.h"

namespace zr3 {
namespace {

class TcpSerialDevice final : public ISerialDevice {
 public:
  explicit TcpSerialDevice(int fd) : fd_(fd) {}
  ~TcpSerialDevice() override { ::close(fd_); }

  // The server applies its own line settings; raw TCP carries none.
  int SetLine(int, int, int, int) override { return 0; }

  int Purge(unsigned flags) override {
    // Flags without a receive bit leave the socket untouched and count as success.
    if (!(flags & (serial::kPurgeRxClear | serial::kPurgeRxAbort))) return 0;
    // What has arrived and not been read is thrown away, as on a port.
    uint8_t buf[512];
    for (;;) {
      // An empty queue is what ends the loop: recv then fails with EAGAIN, which is success here.
      // With 1200 bytes waiting, the passes can take 512, 512 and 176 before that.
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n == 0) return 0;  // closed: the next read says so
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : errno;
    }
  }

  // No modem lines to raise over the network.
  int Escape(int) override { return 0; }

  int Write(const uint8_t* data, size_t n, size_t* written) override {
    // MSG_NOSIGNAL turns a send on a closed connection into an EPIPE error; without it SIGPIPE
    // would by default end the process.
    return WriteAllBounded(fd_, data, n, written, [](int fd, const void* d, size_t k) {
      return ::send(fd, d, k, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
  }

  int Read(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) override {
    *got = 0;
    if (room == 0) return 0;
    bool ready = false;
    short revents = 0;
    // Silence is not an error: a wait that ends without input returns 0 with *got still 0, so
    // callers must look at *got to tell data from a quiet line.
    if (const int e = WaitForInput(fd_, waitMs, &ready, &revents); e != 0 || !ready) return e;
    const ssize_t n = ::recv(fd_, buf, room, MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : errno;
    // The server hung up: the line is gone, as a pty whose other side closed.
    if (n == 0) return EIO;
    *got = static_cast<size_t>(n);
    return 0;
  }

 private:
  int fd_;
};

int ConnectBounded(const addrinfo* ai, int* fdOut) {
  const int fd =
      ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return errno;
  int err = 0;
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const int r = ::poll(&p, 1, kTcpSerialConnectMs);
      if (r == 0) {
        err = ETIMEDOUT;
      } else if (r < 0) {
        err = errno;
      } else {
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      }
    }
  }
  if (err != 0) {
    ::close(fd);
    return err;
  }
  // Small command strings go out at once.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  *fdOut = fd;
  return 0;
}

}  // namespace

bool ParseTcpSerialPath(const std::string& path, std::string* host, uint16_t* port) {
  const std::string prefix = kTcpSerialPrefix;
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = path.substr(prefix.size());
  std::string h, p;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return false;
    h = rest.substr(1, close - 1);
    p = rest.substr(close + 2);
  } else {
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    h = rest.substr(0, colon);
    p = rest.substr(colon + 1);
  }
  if (h.empty() || p.empty() || p.size() > 5) return false;
  for (char c : p)
    if (c < '0' || c > '9') return false;
  const long v = std::strtol(p.c_str(), nullptr, 10);
  if (v < 1 || v > 65535) return false;
  *host = h;
  *port = static_cast<uint16_t>(v);
  return true;
}

std::unique_ptr<ISerialDevice> OpenTcpSerialDevice(const std::string& host, uint16_t port,
                                                   int* error) {
  int dummy;
  int& err = error ? *error : dummy;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) {
    err = EHOSTUNREACH;
    return nullptr;
  }
  err = ECONNREFUSED;
  int fd = -1;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    err = ConnectBounded(ai, &fd);
    if (err == 0) break;
  }
  ::freeaddrinfo(list);
  if (err != 0) return nullptr;
  return std::make_unique<TcpSerialDevice>(fd);
}

}  // namespace zr3
