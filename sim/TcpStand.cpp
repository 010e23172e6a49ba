#include "sim/TcpStand.h"
#include "app/FileHelpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zr3::sim {
namespace {

std::string ErrnoText(const std::string& what) { return what + ": " + zr3::SystemErrorText(errno); }

// Resetting to -1 makes a second call a no-op, so a descriptor number the system has since reused
// is not closed by mistake.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// How long a vanishing stand waits for the workstation to take its last
// answer and let go.
constexpr int kDrainWaitMs = 2000;

}  // namespace

// Splits at the last colon: "2400" keeps the default address, while ":2400" fails because its
// address is empty. The outputs are written only on success.
bool ParseStandTcp(const std::string& text, std::string* address, uint16_t* port) {
  std::string a = "127.0.0.1", p = text;
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    a = text.substr(0, colon);
    p = text.substr(colon + 1);
  }
  in_addr probe{};
  if (a.empty() || inet_pton(AF_INET, a.c_str(), &probe) != 1) return false;
  // At most five digits, so strtol cannot overflow; 70000 still passes here and fails the range
  // check below.
  if (p.empty() || p.size() > 5) return false;
  for (char c : p)
    if (c < '0' || c > '9') return false;
  const long v = std::strtol(p.c_str(), nullptr, 10);
  if (v > 65535) return false;
  *address = a;
  *port = static_cast<uint16_t>(v);
  return true;
}

TcpStandServer::TcpStandServer(StandSimulator* stand) : stand_(stand) {}

TcpStandServer::~TcpStandServer() { Stop(); }

bool TcpStandServer::Start(const std::string& address, uint16_t port, std::string* error) {
  std::string dummy;
  std::string& err = error ? *error : dummy;
  if (running_ || thread_.joinable()) {
    err = "already serving";
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    err = address + ": not an IPv4 address";
    return false;
  }
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_ < 0) {
    err = ErrnoText("socket");
    return false;
  }
  // A restart right after a stop must not wait for old connections to time
  // out; a port another program listens on stays refused.
  const int on = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const std::string where = address + ":" + std::to_string(port);
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_, 4) != 0) {
    err = ErrnoText(where);
    CloseAll();
    return false;
  }
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  address_ = address;
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    err = ErrnoText("pipe");
    CloseAll();
    return false;
  }
  running_ = true;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

// The byte is never read, so the pipe stays readable for whichever poll comes next, in Serve(),
// WriteAll() or HangUp().
void TcpStandServer::Stop() {
  if (wake_[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] ssize_t w = ::write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  CloseAll();
}

void TcpStandServer::CloseAll() {
  running_ = false;
  CloseFd(listen_);
  CloseFd(wake_[0]);
  CloseFd(wake_[1]);
}

bool TcpStandServer::WriteAll(int fd, const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::send(fd, data + done, n - done, MSG_NOSIGNAL);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return false;
    pollfd p[2] = {{fd, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    const int r = ::poll(p, 2, 1000);
    if (r <= 0 || (p[1].revents & POLLIN)) return false;
  }
  return true;
}

// Ends the connection without losing what was sent: no more data from us,
// then wait (bounded) for the workstation to close its side.
void TcpStandServer::HangUp(int fd) {
  ::shutdown(fd, SHUT_WR);
  uint8_t buf[256];
  // Counts 100 rounds of at most 20 ms. Bytes still arriving are read and dropped; end of stream,
  // an error or the wake pipe ends the wait early.
  for (int waited = 0; waited < kDrainWaitMs; waited += 20) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int r = ::poll(p, 2, 20);
    if (r < 0 && errno != EINTR) break;
    if (p[1].revents & POLLIN) break;
    if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
    }
  }
  ::close(fd);
}

void TcpStandServer::Serve() {
  int client = -1;
  std::vector<uint8_t> reply;
  uint8_t buf[512];
  for (;;) {
    pollfd p[3] = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}, {client, POLLIN, 0}};
    const int r = ::poll(p, client >= 0 ? 3 : 2, 500);
    if (r < 0 && errno != EINTR) break;
    if (p[0].revents & POLLIN) break;
    if (r <= 0) continue;
    if (p[1].revents & POLLIN) {
      const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        // The workstation may have closed the port just before it opened it
        // again: a closed connection is no user.
        if (client >= 0) {
          uint8_t b;
          // Peeking leaves waiting bytes in place for the normal recv below; a result of 0 means
          // the peer has closed.
          const ssize_t k = ::recv(client, &b, 1, MSG_PEEK | MSG_DONTWAIT);
          if (k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            CloseFd(client);
            // These events belong to the old connection; kept, they would send the new blocking
            // socket into recv with nothing to read.
            p[2].revents = 0;
          }
        }
        if (client >= 0) {
          ::close(c);  // one user at a time, as a port
        } else {
          client = c;
          const int on = 1;
          ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          // A half command left by the previous user must not join the first bytes of this one.
          stand_->ResetInput();
        }
      }
    }
    if (client < 0 || !(p[2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      CloseFd(client);  // the workstation closed the port
      stand_->ResetInput();
      continue;
    }
    reply.clear();
    stand_->Receive(buf, static_cast<size_t>(n), &reply);
    if (!reply.empty() && !WriteAll(client, reply.data(), reply.size())) {
      CloseFd(client);
      continue;
    }
    // Checked after the reply has been written, so the last answer goes out before the hang-up.
    if (stand_->Vanished()) {
      running_ = false;
      CloseFd(listen_);  // nobody reaches it any more
      HangUp(client);
      // HangUp() has already closed the descriptor, so the CloseFd after the loop must find
      // nothing.
      client = -1;
      break;
    }
  }
  CloseFd(client);
  running_ = false;
}

}  // namespace zr3::sim
