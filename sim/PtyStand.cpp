#include "sim/PtyStand.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zr3::sim {
namespace {

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Before the stand goes away (vanish fault) its last answer must reach the
// workstation: bytes written to the master pass the line discipline a moment
// later, and a hang-up discards what the slave has not read yet.
constexpr int kSettleMs = 100;
constexpr int kDrainWaitMs = 2000;

}  // namespace

PtyStandServer::PtyStandServer(StandSimulator* stand) : stand_(stand) {}

PtyStandServer::~PtyStandServer() { Stop(); }

bool PtyStandServer::Start(const std::string& linkPath, std::string* error) {
  std::string dummy;
  std::string& err = error ? *error : dummy;
  if (running_ || thread_.joinable()) {
    err = "already serving";
    return false;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(linkPath, ec);
  if (fs::exists(st) && !fs::is_symlink(st)) {
    err = linkPath + ": exists and is not a symbolic link";
    return false;
  }
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) {
    err = ErrnoText("posix_openpt");
    return false;
  }
  char name[128] = {};
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    err = ErrnoText("pty");
    CloseAll();
    return false;
  }
  slaveName_ = name;
  slaveHold_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slaveHold_ < 0) {
    err = ErrnoText(name);
    CloseAll();
    return false;
  }
  // No echo or line editing by the line discipline: the stand does its own.
  termios t{};
  if (tcgetattr(slaveHold_, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slaveHold_, TCSANOW, &t);
  }
  const int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    err = ErrnoText("pipe");
    CloseAll();
    return false;
  }
  // Replace the link atomically so that a stale one from an earlier run does
  // not linger.
  const std::string tmp = linkPath + ".tmp" + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  if (::symlink(name, tmp.c_str()) != 0) {
    err = ErrnoText(linkPath.c_str());
    CloseAll();
    return false;
  }
  if (::rename(tmp.c_str(), linkPath.c_str()) != 0) {
    err = ErrnoText(linkPath.c_str());
    ::unlink(tmp.c_str());
    CloseAll();
    return false;
  }
  linkPath_ = linkPath;
  running_ = true;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void PtyStandServer::Stop() {
  if (wake_[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] ssize_t w = ::write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  CloseAll();
}

void PtyStandServer::CloseAll() {
  running_ = false;
  if (!linkPath_.empty()) {
    // Only our own link goes.
    char target[256] = {};
    const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (n > 0 && slaveName_ == std::string(target, static_cast<size_t>(n)))
      ::unlink(linkPath_.c_str());
    linkPath_.clear();
  }
  CloseFd(slaveHold_);
  CloseFd(master_);
  CloseFd(wake_[0]);
  CloseFd(wake_[1]);
}

bool PtyStandServer::LineMatches() const {
  // The master reports the line settings the slave's user applied.
  termios t{};
  if (tcgetattr(master_, &t) != 0) return false;
  return cfgetospeed(&t) == B2400 && (t.c_cflag & CSIZE) == CS8 && !(t.c_cflag & PARENB);
}

bool PtyStandServer::WriteAll(const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(master_, data + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return false;
    pollfd p[2] = {{master_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    const int r = ::poll(p, 2, 1000);
    if (r <= 0 || (p[1].revents & POLLIN)) return false;  // stuck or stopping: drop the rest
  }
  return true;
}

void PtyStandServer::WaitForHost() {
  for (int waited = 0; waited < kDrainWaitMs; waited += 10) {
    pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, 10) > 0) return;  // stopping, or the host talks again: it has the answer
    int queued = 0;
    if (waited >= kSettleMs && (ioctl(slaveHold_, FIONREAD, &queued) != 0 || queued == 0)) return;
  }
}

void PtyStandServer::Serve() {
  std::vector<uint8_t> reply;
  uint8_t buf[512];
  for (;;) {
    pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int r = ::poll(p, 2, 500);
    if (r < 0 && errno != EINTR) break;
    if (p[1].revents & POLLIN) break;
    if (r <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == EIO) {
        // EIO: no slave open at the moment; we hold one, so this is transient.
        if (errno == EIO) ::poll(nullptr, 0, 50);
        continue;
      }
      break;
    }
    if (n == 0) continue;
    if (!LineMatches()) continue;  // wrong speed or framing: noise to the stand
    reply.clear();
    stand_->Receive(buf, static_cast<size_t>(n), &reply);
    if (!reply.empty()) WriteAll(reply.data(), reply.size());
    if (stand_->Vanished()) {
      WaitForHost();
      break;
    }
  }
  running_ = false;
  // Closing the master hangs the line up for the workstation at once.
  CloseFd(master_);
  CloseFd(slaveHold_);
}

}  // namespace zr3::sim
