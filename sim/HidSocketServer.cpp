#include "sim/HidSocketServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/Clock.h"
#include "app/FileHelpers.h"

namespace zr3::sim {
namespace {

// Longest wait of the serving loop; bounds how late a delayed answer or a
// vanished device is noticed.
constexpr int kMaxPollMs = 100;
// How long a send may wait for room in a stuck peer's socket.
constexpr int kSendWaitMs = 1000;

bool SendAll(int fd, const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::send(fd, data + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, kSendWaitMs) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool IsSocketFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

HidSocketServer::HidSocketServer(Calculator& calc, std::string socketPath)
    : port_(calc), path_(std::move(socketPath)) {}

HidSocketServer::~HidSocketServer() { Stop(); }

bool HidSocketServer::Start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    CloseFd(listenFd_);
    CloseFd(wakeFds_[0]);
    CloseFd(wakeFds_[1]);
    return false;
  };
  if (running_) return fail("already serving " + path_);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.empty() || path_.size() >= sizeof(addr.sun_path))
    return fail("socket path empty or too long: " + path_);
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);

  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail(path_ + " exists and is not a socket");
    ::unlink(path_.c_str());  // left over from an earlier run
  }
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return fail(std::string("socket: ") + zr3::SystemErrorText(errno));
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return fail("bind " + path_ + ": " + zr3::SystemErrorText(errno));
  if (::listen(listenFd_, 8) != 0)
    return fail(std::string("listen: ") + zr3::SystemErrorText(errno));
  if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0)
    return fail(std::string("pipe: ") + zr3::SystemErrorText(errno));
  gone_ = false;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void HidSocketServer::Stop() {
  if (thread_.joinable()) {
    const char c = 1;
    [[maybe_unused]] ssize_t w = ::write(wakeFds_[1], &c, 1);
    thread_.join();
  }
  running_ = false;
  if (listenFd_ >= 0) {
    CloseFd(listenFd_);
    if (IsSocketFile(path_)) ::unlink(path_.c_str());
  }
  CloseFd(wakeFds_[0]);
  CloseFd(wakeFds_[1]);
}

void HidSocketServer::Run() {
  struct Client {
    int fd;
    std::vector<uint8_t> in;
  };
  std::vector<Client> clients;
  int owner = -1;  // fd of the connection that owns the device
  const std::string line = port_.IdentityLine();

  auto drop = [&](size_t i) {
    if (clients[i].fd == owner) {
      owner = -1;
      port_.Reset();
    }
    ::close(clients[i].fd);
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
  };

  while (true) {
    std::vector<pollfd> fds;
    fds.push_back({wakeFds_[0], POLLIN, 0});
    if (listenFd_ >= 0) fds.push_back({listenFd_, POLLIN, 0});
    const size_t firstClient = fds.size();
    for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});

    int timeout = kMaxPollMs;
    const uint64_t due = port_.NextDueTick();
    if (due != CalculatorHid::kNever) {
      const uint64_t now = Clock().TickMs();
      timeout = due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, kMaxPollMs));
    }
    const int r = ::poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (fds[0].revents & POLLIN)) break;  // Stop()

    if (r > 0 && listenFd_ >= 0 && (fds[1].revents & POLLIN)) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        if (SendAll(fd, reinterpret_cast<const uint8_t*>(line.data()), line.size())) {
          clients.push_back({fd, {}});
        } else {
          ::close(fd);
        }
      }
    }

    // Incoming bytes first, closed connections dropped, so that a device
    // closed by its owner is free before a newer connection's report is seen.
    // Walk backwards so that dropping keeps the indexes valid.
    for (size_t i = clients.size(); i-- > 0;) {
      const size_t fi = firstClient + i;
      if (r <= 0 || fi >= fds.size() || fds[fi].fd != clients[i].fd) continue;
      if (!(fds[fi].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      uint8_t buf[4096];
      const ssize_t got = ::recv(clients[i].fd, buf, sizeof buf, 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        drop(i);
        continue;
      }
      if (got > 0) clients[i].in.insert(clients[i].in.end(), buf, buf + got);
    }
    // Then the reports, oldest connection first.
    for (size_t i = 0; i < clients.size();) {
      Client& c = clients[i];
      bool shutOut = false;
      while (c.in.size() >= kCalculatorReportLength) {
        if (owner < 0) owner = c.fd;
        if (owner != c.fd) {
          shutOut = true;  // the device is open on another connection
          break;
        }
        port_.PutReport(c.in.data(), kCalculatorReportLength);
        c.in.erase(c.in.begin(), c.in.begin() + kCalculatorReportLength);
      }
      if (shutOut) {
        drop(i);
      } else {
        ++i;
      }
    }

    // Answers that are due.
    if (owner >= 0) {
      CalculatorHid::Report rep;
      while (port_.TakeReport(Clock().TickMs(), rep)) {
        if (!SendAll(owner, rep.data(), rep.size())) {
          for (size_t i = 0; i < clients.size(); ++i) {
            if (clients[i].fd == owner) {
              drop(i);
              break;
            }
          }
          break;
        }
      }
    }

    if (port_.Gone()) {
      // Off the bus: the device is no longer listed, then every connection
      // ends (in this order, so a peer that sees its connection close finds
      // the device gone).
      if (listenFd_ >= 0) {
        CloseFd(listenFd_);
        if (IsSocketFile(path_)) ::unlink(path_.c_str());
      }
      gone_ = true;
      while (!clients.empty()) drop(clients.size() - 1);
    }
  }
  while (!clients.empty()) drop(clients.size() - 1);
}

}  // namespace zr3::sim
